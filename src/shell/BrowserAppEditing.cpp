/*
 * Keeps the address field's suggestion list in step with typing and with the keys the field hands
 * over. A suppress flag joins the methods: it is cleared when editing begins and set when editing
 * ends, when a suggestion opens, or by other code that closes the list. While it is set, text
 * changes close the list instead of filling it. doCommand returns true when it has used a key, and
 * false when the field should act on the key itself.
 */
#include "shell/BrowserApp.h"

#include "shell/AddressSuggestions.h"

// Address-field editing: the suggestions shown while the user types, and the keys the
// field hands over while they do.

void BrowserApp::showSuggestions() {
    const BrowserPreferences& values = preferences().values();
    BrowserTab* tab = selectedTab();
    // The list is built from the typed text, the saved state, the preferences, whether the
    // selected tab is private, and the suppress flag; an empty result closes the list.
    auto list = addressSuggestions(addressBar_.field().text(), state_, values, tab && tab->isPrivate,
                                   suppressSuggestions_);
    if (list.empty())
        suggestions_.close();
    else
        suggestions_.show(list, addressBar_);
}

void BrowserApp::controlTextDidBeginEditing() {
    suppressSuggestions_ = false;
}

void BrowserApp::controlTextDidEndEditing() {
    suppressSuggestions_ = true;
    suggestions_.close();
}

void BrowserApp::controlTextDidChange() {
    if (suppressSuggestions_)
        suggestions_.close();
    else
        showSuggestions();
}

bool BrowserApp::doCommand(chrome::FieldCommand command) {
    using chrome::FieldCommand;
    bool visible = suggestions_.isVisible();
    switch (command) {
    // With no list shown, Down clears the suppress flag and builds the list, so Down brings
    // suggestions back after Escape or after a page opened.
    case FieldCommand::moveDown:
        if (visible) {
            suggestions_.moveSelection(+1);
        } else {
            suppressSuggestions_ = false;
            showSuggestions();
        }
        return true;
    // Up only moves within a shown list; otherwise the field keeps the key.
    case FieldCommand::moveUp:
        if (!visible)
            return false;
        suggestions_.moveSelection(-1);
        return true;
    case FieldCommand::insertNewline: {
        if (!visible)
            return false;
        auto url = suggestions_.selectedURL();
        if (!url)
            return false; // the field opens the typed text instead
        if (BrowserTab* tab = selectedTab()) {
            // After a suggestion opens, the list stays closed until editing begins again or Down
            // is pressed.
            suppressSuggestions_ = true;
            suggestions_.close();
            load(*url, *tab);
        }
        return true;
    }
    case FieldCommand::cancelOperation:
        // The first Escape only closes a shown list; the next one puts back the selected tab's
        // address, or empty text for a blank tab or no tab, and selects it all.
        if (visible) {
            suggestions_.close();
            return true;
        }
        {
            BrowserTab* tab = selectedTab();
            auto address = tab ? tab->pageAddress() : std::nullopt;
            addressBar_.field().setText(address ? address->string() : "");
            addressBar_.field().selectAll();
        }
        return true;
    }
    return false;
}
