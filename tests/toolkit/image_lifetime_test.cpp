// Images from the skin's image cache stay readable after the cache lets go of
// them: a control holding one across SetResourceZip and Term still paints it.
#include <gtest/gtest.h>
#include <zip.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "toolkit_fixture.h"

namespace zunvo::toolkit::test {
namespace {

// images/play.png of the test skin is this colour around its top-left corner.
const QColor kSkinBlue(0x3B, 0xA7, 0xF5);
const QColor kOtherRed(0xE0, 0x20, 0x20);

// Writes a skin archive at path whose images/play.png is a 32x32 PNG of one
// colour: the same name as in the test skin, another picture.
bool WriteSkinWithPlayImage(const QString& path, const QColor& color) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return false;
    }
    int error = 0;
    zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) {
        return false;
    }
    zip_source_t* source = zip_source_buffer(zip, png.constData(), png.size(), 0);
    if (source == nullptr || zip_file_add(zip, "images/play.png", source, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        zip_discard(zip);
        return false;
    }
    // Writes the file; png must live until here.
    return zip_close(zip) == 0;
}

// A control that keeps the image it was given and paints it over its area,
// as a control caching a picture between paints would.
class HeldImageControl : public CControlUI {
public:
    std::shared_ptr<const QImage> image;

    void PaintBkImage(QPainter& painter, const RECT& rc) override {
        if (image) {
            painter.drawImage(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top),
                              *image);
        }
    }
};

class ImageLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        otherSkin = dir.filePath("other.zip");
        ASSERT_TRUE(WriteSkinWithPlayImage(otherSkin, kOtherRed));
    }
    // The cases after this one read the test skin again.
    void TearDown() override {
        const auto* skin = FindResource(130, "ZIPRES");
        ASSERT_NE(skin, nullptr);
        ASSERT_TRUE(CPaintManagerUI::SetResourceZip(skin->data, static_cast<unsigned>(skin->size)));
    }
    QTemporaryDir dir;
    QString otherSkin;
};

TEST_F(ImageLifetimeTest, HeldImagePaintsAfterSkinChangeAndTerm) {
    HeldImageControl held;
    held.image = CPaintManagerUI::GetSharedImage("images/play.png");
    ASSERT_NE(held.image, nullptr);
    ASSERT_EQ(held.image->pixelColor(2, 2), kSkinBlue);

    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(otherSkin.toUtf8().constData()));
    // The new skin's picture is decoded now, while the old one is out of the cache.
    const auto fresh = CPaintManagerUI::GetSharedImage("images/play.png");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->pixelColor(2, 2), kOtherRed) << "the cache reads the new skin";
    CPaintManagerUI::Term();

    EXPECT_EQ(held.image->size(), QSize(32, 32));
    EXPECT_EQ(held.image->pixelColor(2, 2), kSkinBlue);
    held.SetPos(RECT{0, 0, 20, 20});
    const QImage shot = held.GetWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), kSkinBlue) << "the held image still paints";
}

TEST_F(ImageLifetimeTest, PlainPointerStaysReadableAfterSkinChangeAndTerm) {
    const QImage* kept = CPaintManagerUI::GetImage("images/play.png");
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->pixelColor(2, 2), kSkinBlue);

    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(otherSkin.toUtf8().constData()));
    const QImage* fresh = CPaintManagerUI::GetImage("images/play.png");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->pixelColor(2, 2), kOtherRed);
    CPaintManagerUI::Term();

    EXPECT_EQ(kept->size(), QSize(32, 32));
    EXPECT_EQ(kept->pixelColor(2, 2), kSkinBlue) << "the pointer still reads the old picture";
    EXPECT_EQ(fresh->pixelColor(2, 2), kOtherRed);
}

TEST_F(ImageLifetimeTest, ControlNamingAnImagePaintsTheCurrentSkin) {
    CControlUI control;
    control.SetBkImage("images/play.png");
    control.SetPos(RECT{0, 0, 20, 20});
    EXPECT_EQ(control.GetWidget()->grab().toImage().pixelColor(2, 2), kSkinBlue);

    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(otherSkin.toUtf8().constData()));
    EXPECT_EQ(control.GetWidget()->grab().toImage().pixelColor(2, 2), kOtherRed)
        << "an image attribute is looked up again at each paint";
}

}  // namespace
}  // namespace zunvo::toolkit::test
