#pragma once

class SettingsForm;

// The Extensions pane: the two ways of installing, and the installed extensions of the
// active profile, each with a switch (on while it is loaded) and a Remove… button that asks
// first. It draws the model's list as last read and acts only through the shell's closures;
// a switch shows the list's state again whenever the list is read.
void buildExtensionsPane(SettingsForm& form);
