/*
 * Drives the address field for the shell. It wires the field's callbacks to this controller and
 * keeps the shown address with the text it produced, so that Return can recover an address the
 * field shortened. Through `suppressed_` it decides whether typing shows or closes the suggestions
 * popup. Tab switches, page moves and failed loads come in through the show methods, and the
 * field's own reports come in through the callbacks. A typed or chosen address leaves through
 * `onOpen`, only while a tab is selected. Until a profile is attached, opening and suggesting do
 * nothing.
 */
#include "shell/AddressController.h"

#include "data/AddressParser.h"
#include "shell/AddressSuggestions.h"

namespace {

// Derives the lock state from the tab's last failed load. Only the two secure-connection failures
// force `notSecure`. With no failure, or a failure of any other kind, the state is left to the
// address itself.
chrome::Connection connectionOf(const BrowserTab& tab) {
    const auto& failed = tab.failedLoad();
    // A refused certificate, or a secure connection that could not be made, is no secure page.
    return failed && (failed->failure.kind == loadfailure::Kind::certificateNotTrusted ||
                      failed->failure.kind == loadfailure::Kind::secureConnectionFailed)
               ? chrome::Connection::notSecure
               : chrome::Connection::asAddressSays;
}

} // namespace

// The field's callbacks capture `this`. The bar, held by reference and not owned, can outlive this
// controller, which is why the destructor clears them.
AddressController::AddressController(chrome::AddressBar& bar, TabList& tabs) : bar_(bar), tabs_(tabs) {
    chrome::AddressField& field = bar_.field();
    field.onAction = life_.guard([this] { open(); });
    field.onBeginEditing = life_.guard([this] { beginEditing(); });
    field.onEndEditing = life_.guard([this] { endEditing(); });
    field.onTextChange = life_.guard([this] { textChanged(); });
    field.onCommand =
        life_.guard([this](chrome::FieldCommand fieldCommand) { return command(fieldCommand); });
    suggestions_.onChoose = life_.guard([this](const platform::Url& url) { openChosen(url); });
}

// Unhooks each field callback set in the constructor. `suggestions_.onChoose` needs no clearing,
// because the popup is a member and is destroyed with this controller.
AddressController::~AddressController() {
    chrome::AddressField& field = bar_.field();
    field.onAction = nullptr;
    field.onBeginEditing = nullptr;
    field.onEndEditing = nullptr;
    field.onTextChange = nullptr;
    field.onCommand = nullptr;
}

// The connection comes from the tab's failed load, so switching to a tab whose certificate was
// refused shows it as not secure.
void AddressController::showTab(const BrowserTab& tab) {
    showAddress(tab.pageAddress(), connectionOf(tab));
    bar_.field().set_placeholder_text(tab.isPrivate() ? "Private tab — search or enter address"
                                                      : "Search or enter address");
}

// The field is set first so that `shownText_` records the text the field actually took. That text
// can differ from `address->string()`, and `open` compares against both.
void AddressController::showAddress(const std::optional<platform::Url>& address,
                                    chrome::Connection connection) {
    putAddress(address);
    shownAddress_ = address;
    shownText_ = bar_.field().text();
    bar_.setPageURL(address, connection);
}

void AddressController::putAddress(const std::optional<platform::Url>& address) {
    if (address)
        bar_.field().setText(address->withoutCredentials(), address->string());
    else
        bar_.field().setText("");
}

void AddressController::showPageMoved(const std::optional<platform::Url>& address,
                                      chrome::Connection connection) {
    // While the user edits, the typed text stays and only the bar's glyph follows the page.
    // `shownAddress_` keeps the older address, so Return still compares the text against that
    // address's text.
    if (bar_.field().isEditing()) {
        bar_.setPageURL(address, connection);
        return;
    }
    showAddress(address, connection);
}

void AddressController::showFailedLoad(const BrowserTab& tab) {
    showPageMoved(tab.pageAddress(), connectionOf(tab));
}

// Clearing the suppression lets the next text change show suggestions again.
void AddressController::focus() {
    suppressed_ = false;
    bar_.field().grab_focus();
    bar_.field().select_region(0, -1);
}

void AddressController::pageArrived() {
    suppressed_ = true;
    suggestions_.close();
}

void AddressController::closeSuggestions() {
    suggestions_.close();
}

void AddressController::refreshSuggestions() {
    if (suggestions_.isVisible())
        showSuggestions();
}

void AddressController::open() {
    suppressed_ = true;
    suggestions_.close();
    if (!profile_)
        return;
    std::string text = bar_.field().text();
    // Return on an address as it was shown (without its user and password, or the head of
    // one too long for the field) asks for the whole address.
    std::optional<platform::Url> url;
    // This branch applies only when the untouched field text differs from the full address. For
    // example, if an address with a user and password was shown without them, Return opens the
    // full address. Once the user changes a character, the text no longer equals `shownText_` and
    // is parsed as typed, with the profile's search engine.
    if (shownAddress_ && text == shownText_ && shownText_ != shownAddress_->string())
        url = shownAddress_;
    else
        url = AddressParser::url(text, profile_->values().searchEngine);
    // A text the parser rejects opens nothing, and so does any text while no tab is selected.
    if (url && tabs_.selected() && onOpen)
        onOpen(*url);
}

// Checks the selected tab before suppressing, so a choice made with no tab leaves the popup and
// the suppression untouched.
void AddressController::openChosen(const platform::Url& url) {
    if (!tabs_.selected())
        return;
    suppressed_ = true;
    suggestions_.close();
    if (onOpen)
        onOpen(url);
}

void AddressController::beginEditing() {
    suppressed_ = false;
}

void AddressController::endEditing() {
    suppressed_ = true;
    suggestions_.close();
}

// While suppressed, even a text change only closes the popup, so programmatic `setText` calls
// never open it.
void AddressController::textChanged() {
    if (suppressed_)
        suggestions_.close();
    else
        showSuggestions();
}

// `suppressed_` is passed as the held flag. The rules return no list when it is set, and that
// closes the popup.
void AddressController::showSuggestions() {
    if (!profile_)
        return;
    BrowserTab* tab = tabs_.selected();
    auto list = addressSuggestions(bar_.field().text(), profile_->state, profile_->values(),
                                   tab ? tab->privacy() : TabPrivacy::normal,
                                   suppressed_ ? SuggestionsHeld::yes : SuggestionsHeld::no);
    if (list.empty())
        suggestions_.close();
    else
        suggestions_.show(list, bar_);
}

// Returns whether the key was consumed. With false, the field handles the key itself.
bool AddressController::command(chrome::FieldCommand fieldCommand) {
    using chrome::FieldCommand;
    bool visible = suggestions_.isVisible();
    switch (fieldCommand) {
    // Down with no popup open is the user asking for it, so it lifts the suppression before
    // showing.
    case FieldCommand::moveDown:
        if (visible) {
            suggestions_.moveSelection(+1);
        } else {
            suppressed_ = false;
            showSuggestions();
        }
        return true;
    case FieldCommand::moveUp:
        if (!visible)
            return false;
        suggestions_.moveSelection(-1);
        return true;
    case FieldCommand::accept: {
        if (!visible)
            return false;
        auto url = suggestions_.selectedURL();
        if (!url)
            return false; // the field opens the typed text instead
        openChosen(*url);
        return true;
    }
    // Escape closes an open popup first. With none open, it puts back the selected tab's address,
    // or empties the field, and selects all. The typed text is discarded and `shownAddress_` is
    // unchanged.
    case FieldCommand::cancel:
        if (visible) {
            suggestions_.close();
            return true;
        }
        {
            BrowserTab* tab = tabs_.selected();
            putAddress(tab ? tab->pageAddress() : std::nullopt);
            bar_.field().selectAll();
        }
        return true;
    }
    return false;
}
