#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Url.h"

namespace webext {

// The origins whose documents one view's page may hold, as the view's engine reports its
// frames: the origin of the main frame's document, and of every frame document the engine
// was about to show since. The engine names the view, never the frame, that makes a
// request or starts a navigation, so anything the page asks for may come from any of
// these documents.
//
// Documents the engine shows without asking first (a page given as a string,
// "about:blank", a page restored from the back-forward cache unless its history entry kept
// the page's origins) leave the page's origins unknown; so do an opaque origin ("data:"
// frames, sandboxes) and more origins than a page plausibly frames. "about:blank" stands
// for an unknown origin: it is nobody's own and matches no web-accessible resource, so a
// page with one is granted nothing on behalf of its documents.
class PageDocuments {
public:
    enum class Frame { main, sub };

    // The main frame starts loading a document (a navigation, a reload).
    void mainLoadStarted();
    // The engine is about to show the document at `url` in a frame of the page.
    void aboutToShow(const platform::Url& url, Frame frame);
    // The main frame's new document replaced the page and every frame in it.
    void mainCommitted();
    // Whether the engine showed the main frame's document without asking about it first.
    bool shownWithoutAsking() const { return shownWithoutAsking_; }
    // The page's origins as one record, which grows while the page is on show: the page's
    // history entry keeps it for the page's return from the back-forward cache, which
    // brings back the very frames it had.
    using Origins = std::set<std::string>;
    std::shared_ptr<Origins> record() const { return origins_; }
    // A page shown without asking is that of the record (which must name its origin).
    void restore(std::shared_ptr<Origins> record);

    // Whether the main frame started loading a document it has not shown yet: the request
    // for it is the only one the page's old documents do not make.
    bool awaitingMainDocument() const { return awaitingMain_; }
    // The origins of every document that may be in the page ("about:blank" for unknown);
    // a page that has shown nothing has one unknown document.
    std::set<std::string> origins() const;

    static constexpr const char* unknownOrigin = "about:blank";
    // Past this many origins a page counts as holding unknown ones too.
    static constexpr std::size_t keptOrigins = 64;

private:
    void add(const platform::Url& url);

    std::shared_ptr<Origins> origins_ = std::make_shared<Origins>();
    std::optional<platform::Url> pendingMain_;
    bool awaitingMain_ = false;
    bool shownWithoutAsking_ = false;
};

} // namespace webext
