#pragma once

// What changed in one tab, as its observers (the window, the session keeper) hear it.
enum class TabEvent {
    // The page's title changed while it loads or after it finished.
    titleChanged,
    loadingChanged,
    progressChanged,
    backForwardChanged,
    // The engine began a navigation, or one failed before it committed.
    loadStarted,
    loadFailed,
    // The shell asked the tab to load an address of its own.
    loadRequested,
    committed,
    finished,
    // The page went to another address of the document on show, without a load (a history
    // entry it pushed or replaced, a link to a fragment, a return to such an entry): the
    // tab's address is the view's new one.
    addressChanged,
    // A navigation was refused: the tab stands for the page that stays on screen again.
    addressReverted,
    // The navigation became a download: the tab keeps the page on screen.
    becameDownload,
    // The page's web process ended: the view is empty until the page is loaded again.
    processEnded,
};
