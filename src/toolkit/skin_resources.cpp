// The process-wide skin resources of CPaintManagerUI: the archive (or, without
// one, the folder) that layouts and images are read from, and the cache of
// decoded images.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "toolkit/internal.h"
#include "toolkit/manager.h"
#include "toolkit/resources.h"

namespace DuiLib {
namespace {

using SharedImage = std::shared_ptr<const QImage>;

struct Resources {
    std::mutex mutex;
    void* instance = nullptr;
    CDuiString path;
    std::unique_ptr<zunvo::toolkit::ZipArchive> zip;
    // Decoded images by name (and by size for SVG); null entries remember
    // failures, so a missing or broken image is reported once.
    std::unordered_map<std::string, SharedImage> images;
    // Counts the times the cache was emptied: an image decoded from the
    // archive that was replaced meanwhile is handed to its caller but not
    // cached.
    unsigned generation = 0;
    // Every image GetImage handed out as a plain pointer, by that pointer.
    // Emptying the cache leaves these alone, so no such pointer is ever left
    // pointing at a freed image.
    std::unordered_map<const QImage*, SharedImage> lent;
};

Resources& Res() {
    static Resources res;
    return res;
}

// Empties the image cache; the caller holds the mutex.
void ForgetImages(Resources& res) {
    res.images.clear();
    ++res.generation;
}

bool LooksLikeSvg(const std::string& name, const std::string& bytes) {
    const std::string lower = detail::LowerAscii(name);
    if (lower.size() > 4 && lower.ends_with(".svg")) {
        return true;
    }
    const size_t at = bytes.find_first_not_of(" \t\r\n");
    return at != std::string::npos && bytes.compare(at, 5, "<?xml") == 0 &&
           bytes.find("<svg") != std::string::npos;
}

// Draws an SVG at the size asked for (its own size when none is given); null
// when the document is not valid.
std::shared_ptr<QImage> RenderSvg(const std::string& bytes, int width, int height) {
    QSvgRenderer renderer(QByteArray::fromStdString(bytes));
    if (!renderer.isValid()) {
        return nullptr;
    }
    QSize size = renderer.defaultSize();
    if (width > 0 && height > 0) {
        size = QSize(width, height);
    }
    // A missing or absurd size (a damaged file) gets a small icon's.
    if (size.isEmpty() || size.width() > 8192 || size.height() > 8192) {
        size = QSize(16, 16);
    }
    auto image = std::make_shared<QImage>(size, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    QPainter painter(image.get());
    renderer.render(&painter);
    return image;
}

// Decodes a raster image (PNG, JPEG, BMP ...); null when it cannot be read.
std::shared_ptr<QImage> DecodeRaster(const std::string& bytes) {
    QImage decoded;
    if (!decoded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                              static_cast<int>(bytes.size()))) {
        return nullptr;
    }
    return std::make_shared<QImage>(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace

void CPaintManagerUI::SetInstance(void* instance) {
    Res().instance = instance;
}
void* CPaintManagerUI::GetInstance() {
    return Res().instance;
}
void* CPaintManagerUI::GetResourceDll() {
    return Res().instance;
}

void CPaintManagerUI::SetResourcePath(LPCTSTR path) {
    std::lock_guard lock(Res().mutex);
    Res().path = path ? path : "";
}

CDuiString CPaintManagerUI::GetResourcePath() {
    std::lock_guard lock(Res().mutex);
    return Res().path;
}

bool CPaintManagerUI::SetResourceZip(const void* data, unsigned int size, bool) {
    auto zip = std::make_unique<zunvo::toolkit::ZipArchive>(data, size);
    if (!zip->IsOpen()) {
        qCWarning(lcToolkit) << "skin archive cannot be opened:"
                             << QString::fromStdString(zip->ErrorText());
        return false;
    }
    std::lock_guard lock(Res().mutex);
    Res().zip = std::move(zip);
    ForgetImages(Res());
    return true;
}

bool CPaintManagerUI::SetResourceZip(LPCTSTR zipFileName, bool cached) {
    QFile file(QString::fromUtf8(zipFileName ? zipFileName : ""));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcToolkit) << "skin archive cannot be read:" << file.fileName();
        return false;
    }
    const QByteArray bytes = file.readAll();
    return SetResourceZip(bytes.constData(), static_cast<unsigned int>(bytes.size()), cached);
}

bool CPaintManagerUI::IsResourceZipSet() {
    std::lock_guard lock(Res().mutex);
    return Res().zip != nullptr;
}

bool CPaintManagerUI::LoadResourceFile(const CDuiString& name, std::string* bytes) {
    bytes->clear();
    std::lock_guard lock(Res().mutex);
    if (Res().zip) {
        return Res().zip->Read(name, bytes);
    }
    if (Res().path.empty()) {
        return false;
    }
    // Without an archive the skin is a folder (SetResourcePath), as when the
    // program runs from the source tree.
    QString path = QString::fromUtf8(Res().path.c_str());
    if (!path.endsWith('/')) {
        path += '/';
    }
    QString rel = QString::fromUtf8(name.c_str());
    rel.replace('\\', '/');
    QFile file(path + rel);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    *bytes = file.readAll().toStdString();
    return true;
}

void CPaintManagerUI::Term() {
    std::lock_guard lock(Res().mutex);
    ForgetImages(Res());
    Res().zip.reset();
}

std::shared_ptr<const QImage> CPaintManagerUI::GetSharedImage(const CDuiString& name, int svgWidth,
                                                              int svgHeight) {
    const std::string base = zunvo::toolkit::NormaliseResourceName(name);
    const std::string sizedKey =
        base + "@" + std::to_string(svgWidth) + "x" + std::to_string(svgHeight);
    unsigned generation = 0;
    {
        std::lock_guard lock(Res().mutex);
        auto it = Res().images.find(base);
        if (it != Res().images.end()) {
            return it->second;
        }
        auto sized = Res().images.find(sizedKey);
        if (sized != Res().images.end()) {
            return sized->second;
        }
        generation = Res().generation;
    }
    // Decoded without the lock, so other threads can read the skin meanwhile.
    std::string bytes;
    std::shared_ptr<QImage> image;
    std::string key = base;
    const bool found = LoadResourceFile(name, &bytes);
    if (!found) {
        qCWarning(lcToolkit) << "image not found in the skin:" << name.c_str();
    } else if (LooksLikeSvg(base, bytes)) {
        image = RenderSvg(bytes, svgWidth, svgHeight);
        key = sizedKey;
    } else {
        image = DecodeRaster(bytes);
    }
    if (found && (!image || image->isNull())) {
        qCWarning(lcToolkit) << "broken image in the skin:" << name.c_str();
        image.reset();
        key = base;
    }
    std::lock_guard lock(Res().mutex);
    if (Res().generation == generation) {
        Res().images[key] = image;
    }
    return image;
}

const QImage* CPaintManagerUI::GetImage(const CDuiString& name, int svgWidth, int svgHeight) {
    SharedImage image = GetSharedImage(name, svgWidth, svgHeight);
    if (!image) {
        return nullptr;
    }
    std::lock_guard lock(Res().mutex);
    Res().lent.emplace(image.get(), image);
    return image.get();
}

void CPaintManagerUI::RemoveAllImages() {
    std::lock_guard lock(Res().mutex);
    ForgetImages(Res());
}

}  // namespace DuiLib
