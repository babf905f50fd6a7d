#include "shell/BrowserApp.h"

// Address-field editing: the suggestions shown while the user types, and the keys the
// field hands over while they do.

void BrowserApp::showSuggestions() {}

void BrowserApp::controlTextDidBeginEditing() { suppressSuggestions_ = false; }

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

bool BrowserApp::doCommand(chrome::FieldCommand) { return false; }
