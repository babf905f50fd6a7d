#pragma once

// Whether an installed extension is to be loaded and stay so: the one type for the fact
// the settings window's switch asks for and the extension host records and acts on.
enum class ExtensionEnabled { no, yes };
