#pragma once
// The overlay of a region capture: one frameless window per screen, each full screen on its own
// screen at that screen's device pixel ratio, showing its monitor's part of the frozen desktop
// dimmed.  All of them share one selection kept in desktop image pixels, so a drag may start on
// one monitor and end on another; the part under the rectangle shows at full brightness with a
// blue border, and a label gives its size in image pixels.  On release the rectangle is cut out
// of the full-resolution image; Escape on any overlay, or a rectangle of 5 units or less either
// way (a click), cancels all of them.
//
// Mapping.  An overlay of logical size L shows the monitor rectangle M of the image: one logical
// unit there is the cell of M.width / L.width by M.height / L.height image pixels.  The
// selection spans the cells of the press and of the latest position (both included); its image
// rectangle is each of x, y, width and height truncated on its own.  With a physical layout
// (X11: M is the monitor's RandR rectangle and L * ratio == M.size) a unit is one device pixel
// times the ratio and the overlay draws the image 1:1 in device pixels: sharp on HiDPI screens.
//
// Warm reuse.  A selector may be kept hidden between captures and shown again on a new grab
// (reload()): the overlay windows, their backing stores and the label font stay, and each paint
// draws only its update region, dimming it there, so a capture allocates nothing the size of the
// desktop.  reload() builds the overlays anew only when the screens changed meanwhile (one added,
// removed, moved, resized or at another ratio) or the grab shows another monitor layout, so that
// every overlay comes back full screen on its own screen.
//
// Scrolling capture.  S on an overlay switches the selection between a plain region capture and
// a scrolling capture of the region (the size label then says "scrolling capture");
// region_selected() comes either way and scroll_mode() tells which the user chose.
//
// Modality.  The overlays are application modal, the second and later ones transient children of
// the first: they take the mouse and keys while a modal dialog is open (which stays open, blocked,
// until the overlays hide) and do not block each other.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

#include "capture/capture_backend.h"

class QScreen;
class QWidget;

namespace folvane {

class RegionSelector : public QObject {
    Q_OBJECT
public:
    // `grab` is the desktop with its monitors in image pixels; each screen shows the monitor of
    // its name, else the one at its position in the list.  The image is kept (not copied) while
    // the selector lives: a grab in kept memory must not be followed by another grab before the
    // selector is hidden for good.
    explicit RegionSelector(const DesktopGrab& grab);
    // A bare screenshot image covering the virtual desktop: each screen gets the part of the
    // image its logical geometry covers in proportion (the image may be of any size).
    explicit RegionSelector(const QPixmap& screenshot);
    ~RegionSelector() override;

    // Takes a new grab (as the constructor does) for the next show(): no selection, the kept
    // overlays when the screens and the monitor layout are as before, new ones otherwise.  Call
    // while hidden.
    void reload(const DesktopGrab& grab);
    // Gives the selector a copy of its picture that owns its pixels: the next grab may then reuse
    // the memory it showed while it stays visible.
    void detach_image();

    // Shows every overlay full screen on its own screen and gives the first the keyboard.
    void show();
    // Hides every overlay.
    void hide();
    bool is_visible() const;

    // One overlay per screen, in QGuiApplication::screens() order.
    QList<QWidget*> overlays() const;
    // The image rectangle overlay `i` shows, and its cell (image pixels per logical unit).
    QRect monitor(int i) const;
    QSizeF cell(int i) const;

    const QImage& full_res() const { return image_; }
    bool selecting() const { return selecting_; }
    // The selection in image pixels, truncated as the cut-out is; empty before the first press.
    QRect selection() const;
    // The selection as overlay `i` draws it, in its logical units (may lie outside it).
    QRect selection_on(int i) const;
    // Whether the region goes to a scrolling capture rather than an editor (S switches it).
    bool scroll_mode() const { return scroll_mode_; }
    void set_scroll_mode(bool on);
    // The size label; empty without a selection.
    QString label_text() const;
    // Which overlay draws the label (the one under the selection's top-left corner) and the box
    // in its units; -1 and empty without a selection.
    int label_overlay() const;
    QRect label_box() const;

signals:
    void region_selected(const QPixmap& image);
    void cancelled();

private:
    // One screen's window; nested, so that it reaches the selection it draws and feeds.
    class Overlay;

    struct Monitor {
        QScreen* screen = nullptr;
        QRect rect;  // in image pixels
    };
    QList<Monitor> monitors_for(const DesktopGrab& grab) const;
    void build(const QList<Monitor>& monitors);
    void destroy_overlays();

    // Events from the overlays; `i` is the overlay, `pos` in its logical units.
    void press(int i, QPointF pos);
    void move(int i, QPointF pos);
    void release(int i, QPointF pos);
    void cancel();

    // The cell (in image pixels) under a position of overlay `i`, clamped into the image.
    QRectF cell_at(int i, QPointF pos) const;
    QRectF selection_f() const;
    void finish_with(const std::optional<QPixmap>& cut);
    void refresh();

    QImage image_;
    QList<Overlay*> overlays_;  // owned; the first is the others' transient parent
    std::optional<QRectF> press_cell_;
    std::optional<QRectF> current_cell_;
    QSizeF press_unit_;  // the cell of the overlay the press happened on
    bool selecting_ = false;
    bool scroll_mode_ = false;
};

}  // namespace folvane
