#pragma once

#include <functional>
#include <optional>
#include <string>

#include "chrome/AddressBar.h"
#include "chrome/AddressField.h"
#include "chrome/SuggestionsPopup.h"
#include "platform/MainThread.h"
#include "platform/Url.h"
#include "shell/ProfileContext.h"
#include "shell/TabList.h"

// The address field's behaviour: the page address it shows, the suggestions popup under
// it while the user types, and the keys it hands over. It alone decides when suggestions
// are held back (after a choice, a page load or the end of editing) and shown again (when
// editing begins or the user asks with the down arrow).
class AddressController {
public:
    AddressController(chrome::AddressBar& bar, TabList& tabs);
    ~AddressController();
    AddressController(const AddressController&) = delete;
    AddressController& operator=(const AddressController&) = delete;

    // The profile whose documents and preferences the suggestions read.
    void attach(ProfileContext* profile) { profile_ = profile; }

    // Shows a tab's address and the placeholder of its kind.
    void showTab(const BrowserTab& tab);
    // Shows an address (none: an empty field).
    void showAddress(const std::optional<platform::Url>& address,
                     chrome::Connection connection = chrome::Connection::asAddressSays);
    // The page now stands at another address, with no load the user asked for: shown,
    // unless the user is editing the field, whose text is then left as typed (Escape puts
    // the page address back); the glyph follows the page either way.
    void showPageMoved(const std::optional<platform::Url>& address,
                       chrome::Connection connection = chrome::Connection::asAddressSays);
    // The tab's load failed: its address is shown as a page's that moved, and a refused
    // certificate's page is not secure.
    void showFailedLoad(const BrowserTab& tab);
    // Keyboard focus in the field with its whole text selected.
    void focus();
    // A page committed or finished: what the user typed has been answered.
    void pageArrived();
    void closeSuggestions();
    // Shows the suggestions for the field's text again (after a preference change).
    void refreshSuggestions();

    // The field's own reports; the field calls them, and so may a test.
    void open();
    void beginEditing();
    void endEditing();
    void textChanged();
    bool command(chrome::FieldCommand command);

    bool suppressed() const { return suppressed_; }
    chrome::SuggestionsPopup& suggestions() { return suggestions_; }

    // An address to load in the selected tab, typed or chosen.
    std::function<void(const platform::Url&)> onOpen;

private:
    // The address in the field as it is shown, standing for the whole one.
    void putAddress(const std::optional<platform::Url>& address);
    void showSuggestions();
    void openChosen(const platform::Url& url);

    chrome::AddressBar& bar_;
    TabList& tabs_;
    ProfileContext* profile_ = nullptr;
    chrome::SuggestionsPopup suggestions_;
    // The address last shown and the field's text for it, which is only its head when the
    // address is longer than the field holds (64 kB).
    std::optional<platform::Url> shownAddress_;
    std::string shownText_;
    bool suppressed_ = false;
    platform::LifeToken life_;
};
