#pragma once

class SettingsForm;

// The Websites pane: the defaults every website gets, and the exceptions by host name
// with the rules editor of the chosen one.
void buildWebsitesPane(SettingsForm& form);
