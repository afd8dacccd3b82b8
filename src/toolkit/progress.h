#pragma once

#include "toolkit/label.h"

namespace DuiLib {

// A bar filled from min to value of max.
class CProgressUI : public CLabelUI {
public:
    CProgressUI();
    LPCTSTR GetClass() const override { return "ProgressUI"; }
    LPVOID GetInterface(LPCTSTR name) override;

    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal = true);
    int GetMinValue() const { return min_; }
    virtual void SetMinValue(int min);
    int GetMaxValue() const { return max_; }
    virtual void SetMaxValue(int max);
    int GetValue() const { return value_; }
    // Clamped into [min, max]; sends no notification.
    virtual void SetValue(int value);
    void SetForeImage(LPCTSTR image) {
        foreImage_ = image ? image : "";
        Invalidate();
    }
    void SetForeColor(DWORD color) {
        foreColor_ = color;
        Invalidate();
    }

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintStatusImage(QPainter& painter, const RECT& rc) override;

protected:
    explicit CProgressUI(bool createWidget);
    // The filled part of rc.
    RECT FilledRect(const RECT& rc) const;

    bool horizontal_ = true;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    CDuiString foreImage_;
    DWORD foreColor_ = 0xFF3BA7F5;
};

// A progress bar the user drags (a real slider: mouse, wheel and keys).
// A user change sends "valuechanged" once the value settles (on release when
// dragging); "movevaluechanged" while dragging.
class CSliderUI : public CProgressUI {
public:
    CSliderUI();
    LPCTSTR GetClass() const override { return "SliderUI"; }
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;

    void SetMinValue(int min) override;
    void SetMaxValue(int max) override;
    void SetValue(int value) override;
    int GetChangeStep() const { return step_; }
    void SetChangeStep(int step);
    SIZE GetThumbSize() const { return thumbSize_; }
    void SetThumbSize(SIZE size);
    void SetThumbImage(LPCTSTR image) {
        thumbImage_ = image ? image : "";
        Invalidate();
    }
    void SetThumbHotImage(LPCTSTR image) {
        thumbHotImage_ = image ? image : "";
        Invalidate();
    }
    void SetThumbPushedImage(LPCTSTR image) {
        thumbPushedImage_ = image ? image : "";
        Invalidate();
    }
    RECT GetThumbRect() const;

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintBkColor(QPainter& painter, const RECT& rc) override;
    void PaintStatusImage(QPainter& painter, const RECT& rc) override;
    // Value under a point of the widget (x for a horizontal slider).
    int ValueAt(int x, int y) const;

    // Called by the widget when the user changed the value.
    void OnUserValue(int value, bool finished);

private:
    void SyncRange();
    int step_ = 1;
    SIZE thumbSize_{10, 10};
    CDuiString thumbImage_, thumbHotImage_, thumbPushedImage_;
    DWORD thumbColor_ = 0xFFE8E9EC;
    int trackHeight_ = 0;
};

}  // namespace DuiLib
