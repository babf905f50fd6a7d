#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gdkmm/enums.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

namespace chrome {

// The keys the address field offers its owner before acting on them itself.
enum class FieldCommand { moveUp, moveDown, accept, cancel };

// The command a key press stands for: the plain Up, Down, Return (or Enter) and Escape
// keys. With Shift, Control, Alt or a logo key held it is none, so the key keeps its
// usual editing meaning.
std::optional<FieldCommand> fieldCommandForKey(unsigned keyval, Gdk::ModifierType state);

// The address and search field. Around the toolkit's entry it keeps the contract its
// owner edits with:
// - begin editing: the first edit by the user in a focus session (and again after Return
//   ended editing while the focus stayed);
// - end editing: the focus leaves the field (the window's focus widget is no longer the
//   field or inside it; a window that merely becomes inactive keeps it), or Return that
//   the owner did not take;
// - text change: edits by the user only, one report per edit (a key that replaces a
//   selection deletes and inserts, and is still one edit), made as soon as the toolkit
//   has finished the edit and before the next input is handled; `setText` is never
//   reported;
// - commands: Up, Down, Return and Escape go to `onCommand` first, from a capture-phase
//   key handler, and are consumed only when it answers true. Unhandled, Up and Down move
//   the caret to the start or the end (the focus never leaves the field for a
//   neighbour), Return ends editing and sends `onAction`, Escape goes on as usual.
// The first click into the unfocused field selects its whole text, unless that click
// dragged out a selection of its own; a click while the field has the focus only moves
// the caret.
class AddressField : public Gtk::Entry {
public:
    AddressField();
    ~AddressField() override;

    // Programmatic text: replaces the text silently (no change, no begin editing).
    void setText(const Glib::ustring& text);
    // Programmatic text that stands for a longer one (an address shown without its user and
    // password): while it is unchanged, copying or cutting all of it takes `whole`.
    void setText(const Glib::ustring& text, const std::string& whole);
    // The entry's own setter hidden behind the silent one, so that no caller reports a
    // programmatic text as an edit by mistake.
    void set_text(const Glib::ustring& text) { setText(text); }
    std::string text() const { return get_text(); }

    void selectAll();
    // The window's focus widget is this field or lies inside it (its text, its menu).
    bool hasFieldFocus() const { return focused_; }
    // Between begin editing and end editing.
    bool isEditing() const { return editing_; }

    // Set by the address bar: true when the focus has come into the field, false when
    // it has left.
    std::function<void(bool)> onFocusChange;
    // Set by the field's owner.
    std::function<void()> onBeginEditing;
    std::function<void()> onEndEditing;
    std::function<void()> onTextChange;
    std::function<bool(FieldCommand)> onCommand;
    std::function<void()> onAction;

private:
    void watchRoot();
    void updateFocus();
    void textChanged();
    void flushChange();
    void activated();
    bool keyPressed(unsigned keyval, unsigned keycode, Gdk::ModifierType state);
    bool rawEvent(const Glib::RefPtr<const Gdk::Event>& event);
    void finishFirstClick();
    void endEditing();
    static void preeditChanged(GtkWidget* text, const char* preedit, gpointer self);
    static void clipboardTaken(GtkWidget* text, gpointer self);

    bool focused_ = false;
    bool editing_ = false;
    bool composing_ = false;
    int programmatic_ = 0;
    bool changePending_ = false;
    bool flushScheduled_ = false;
    bool firstClick_ = false;
    // The text set with the one it stands for, while it is shown.
    std::optional<std::pair<std::string, std::string>> standsFor_;
    Gtk::Window* window_ = nullptr;
    sigc::connection focusWatch_;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    Glib::RefPtr<Gtk::EventControllerLegacy> clicks_;
};

} // namespace chrome
