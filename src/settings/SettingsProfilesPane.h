#pragma once

class SettingsForm;

// The Profiles pane: the catalogue's profiles with the current one marked and a switch for
// each other, a new-profile field, and a rename field for the current profile unless it
// is the built-in one. Names are shown as stored.
void buildProfilesPane(SettingsForm& form);
