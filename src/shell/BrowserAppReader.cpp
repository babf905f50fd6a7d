#include "shell/BrowserApp.h"

// Reader mode: the selected page's article shown in place of the page.

void BrowserApp::toggleReader() {}

void BrowserApp::dismissReader() {
    pendingReaderRequest_.reset();
    if (!readerView_)
        return;
    webContainer_.remove(*readerView_);
    readerView_.reset();
    refreshContentVisibility();
    updateNavigationButtons();
}
