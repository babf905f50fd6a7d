#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/toolkit/PageGuard.h"

namespace webext {

// The container of an action popup's web view: exactly as large as the popup's content
// last measured, within the popup limits. A popover would otherwise follow the view's
// natural size, which is the document's whole height.
class PopupBin : public Gtk::Widget {
public:
    static constexpr int minimumWidth = 25;
    static constexpr int maximumWidth = 800;
    static constexpr int minimumHeight = 25;
    static constexpr int maximumHeight = 600;
    // How long the popup waits before it shows anyway, at the size last measured, for a page
    // that never reports its loaded size. Each wait runs only in its stage of the load and
    // starts again at each step of the load's progress, so a busy machine that is slow to
    // start the page's web process or to run its scripts does not show it early: from the
    // click while the page has not committed (a web process that never starts), from the
    // last progress while nothing was measured (a document whose parsing never ends), then
    // while the parsed document waits for its load (images or frames that never finish).
    static constexpr unsigned uncommittedTimeoutMilliseconds = 15000;
    static constexpr unsigned unmeasuredTimeoutMilliseconds = 3000;
    static constexpr unsigned unloadedTimeoutMilliseconds = 1000;

    // Whether a measurement was taken while the page still loads, or once it had loaded
    // (its images in and its load handlers run): the popup first shows at the latter.
    enum class Content { loading, loaded };

    struct Size {
        int width = minimumWidth;
        int height = minimumHeight;
        bool operator==(const Size&) const = default;
    };
    // A measured content size (CSS pixels, fractions rounded up) within the limits.
    static Size clamped(double width, double height);

    PopupBin();
    ~PopupBin() override;

    // Takes the view as its only child (a full reference is kept).
    void setView(platform::GRef<WebKitWebView> view);
    WebKitWebView* view() const { return view_.get(); }
    // Holds the view's requests to these rules (before it loads anything); the guard goes
    // with the view.
    void guardView(webprocess::PageRules rules);
    // Unparents and drops the view, which then goes away.
    void clearView();
    // A handler on the view or its manager that ends before the view goes.
    void keep(platform::SignalConnection connection) { connections_.push_back(std::move(connection)); }

    // A measurement of the content; a change resizes the bin.
    void setContentSize(double width, double height, Content content);
    // The page will not report a loaded measurement (its load failed, its web process
    // ended): what waits runs now, at the size last measured.
    void contentSettled();
    // The page's load committed, or made progress: the waits above start again.
    void pageCommitted();
    void loadProgressed();
    Size size() const { return size_; }
    // Measured at least once.
    bool isSized() const { return sized_; }
    // Measured once the page had loaded, or given up waiting for that.
    bool isSettled() const { return settled_; }
    // Runs the work once the loaded page's measurement arrived, or after the timeouts.
    void whenSized(std::function<void()> work);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void ready();
    // (Re)starts the wait of the load's current stage, while work waits for the size.
    void rearm();

    platform::GRef<WebKitWebView> view_;
    std::unique_ptr<platform::PageGuard> guard_;
    std::vector<platform::SignalConnection> connections_;
    Size size_;
    bool sized_ = false;
    bool settled_ = false;
    bool committed_ = false;
    unsigned timeout_ = 0;
    std::vector<std::function<void()>> waiting_;
};

} // namespace webext
