#pragma once

// The modes a tab is opened with, kept apart from `TabRequest` so that the plain rules
// (`NavigationPolicy`) can name them without the engine's headers.
enum class TabSelection { no, yes };
enum class TabPrivacy { normal, privateBrowsing };
// A restored tab may wait with its page until it is first selected.
enum class TabLoading { now, whenSelected };
// New tabs go after the selected one when the preference asks for it; a restored session
// keeps its own order; a page's menu opens its tab beside the page.
enum class TabPlacement { byPreference, atEnd, afterSelected };
