#include "webext/PageDocuments.h"

namespace webext {

void PageDocuments::mainLoadStarted() {
    awaitingMain_ = true;
    pendingMain_.reset();
}

void PageDocuments::aboutToShow(const platform::Url& url, Frame frame) {
    // The main frame's new document replaces the page only at the commit: until then the
    // old page and its frames run on.
    if (frame == Frame::main)
        pendingMain_ = url;
    else
        add(url);
}

void PageDocuments::mainCommitted() {
    // A new record: the old one stays with the old page's history entry.
    origins_ = std::make_shared<Origins>();
    shownWithoutAsking_ = !pendingMain_;
    if (pendingMain_)
        add(*pendingMain_);
    else
        origins_->insert(unknownOrigin);
    pendingMain_.reset();
    awaitingMain_ = false;
}

void PageDocuments::restore(std::shared_ptr<Origins> record) {
    if (!shownWithoutAsking_ || !record || record->empty())
        return;
    origins_ = std::move(record);
    shownWithoutAsking_ = false;
}

std::set<std::string> PageDocuments::origins() const {
    if (origins_->empty())
        return {unknownOrigin};
    return *origins_;
}

void PageDocuments::add(const platform::Url& url) {
    std::string origin = url.origin();
    if (origin == "null")
        origin = unknownOrigin;
    if (origins_->size() >= keptOrigins && !origins_->count(origin))
        origin = unknownOrigin;
    origins_->insert(origin);
}

} // namespace webext
