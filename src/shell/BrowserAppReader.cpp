#include "shell/BrowserApp.h"

#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Symbols.h"

// Reader mode: the selected page's article shown in place of the page.

namespace {
const platform::SymbolConfiguration readerSymbol{13, platform::SymbolWeight::medium};

void setReaderButton(chrome::HoverButton& button, bool open) {
    const char* text = open ? "Close Reader" : "Show Reader";
    button.setSymbol(open ? "text.justify.leading" : "text.alignleft", readerSymbol, text);
    button.setToolTip(std::string(text) + " (⌘⇧R)");
    button.setAccessibilityLabel(text);
}
} // namespace

void BrowserApp::toggleReader() {
    if (readerView_) {
        dismissReader();
        return;
    }
    if (pendingReaderRequest_)
        return; // one extraction at a time
    BrowserTab* tab = selectedTab();
    if (!tab || tab->isLoading() || !tab->committedURL)
        return;
    const std::string& scheme = tab->committedURL->scheme();
    if (scheme != "http" && scheme != "https")
        return;
    platform::Uuid request = platform::Uuid::random();
    pendingReaderRequest_ = request;
    platform::Uuid tabID = tab->id;
    platform::Url url = *tab->committedURL;
    auto weak = life_.weak();
    chrome::ReaderArticle::read(
        tab->webView(), [this, weak, request, tabID, url](chrome::ReaderOutcome outcome) {
            // The result counts only for the state it was asked for: this request, still
            // running, for the tab still selected, on the page still committed.
            if (weak.expired() || pendingReaderRequest_ != request)
                return;
            pendingReaderRequest_.reset();
            BrowserTab* selected = selectedTab();
            if (!selected || selected->id != tabID)
                return;
            if (!selected->committedURL || *selected->committedURL != url)
                return;
            if (outcome.article) {
                showReader(*outcome.article, url);
                return;
            }
            // A failed extraction reads to the user as a page without an article.
            if (window_)
                platform::showSheetUnlessBusy(*window_, "Reader couldn’t find an article",
                                              "Try opening a page with a distinct article or main text.");
        });
}

void BrowserApp::showReader(const chrome::ReaderArticle& article, const platform::Url& url) {
    if (readerView_)
        webContainer_.remove(*readerView_);
    readerView_ = std::make_unique<chrome::ReaderView>();
    // Added last, it lies above the web views and the start view.
    webContainer_.add(*readerView_);
    readerView_->show(article, url, static_cast<int>(preferences().values().readerFontSize()));
    setReaderButton(readerButton_, true);
    refreshContentVisibility();
    // The page under the reader is hidden: the keys that scrolled it scroll the article.
    if (!addressBar_.isFocused())
        readerView_->textView().grab_focus();
}

void BrowserApp::dismissReader() {
    pendingReaderRequest_.reset();
    if (!readerView_)
        return;
    webContainer_.remove(*readerView_);
    readerView_.reset();
    if (BrowserTab* tab = selectedTab(); tab && !isBlank(*tab))
        gtk_widget_grab_focus(tab->widget());
    setReaderButton(readerButton_, false);
    refreshContentVisibility();
    updateNavigationButtons();
}
