#include "chrome/AddressField.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/clipboard.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include "platform/Text.h"

namespace chrome {

std::optional<FieldCommand> fieldCommandForKey(unsigned keyval, Gdk::ModifierType state) {
    const auto held = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                      Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                      Gdk::ModifierType::HYPER_MASK | Gdk::ModifierType::META_MASK;
    if ((state & held) != Gdk::ModifierType(0))
        return std::nullopt;
    switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return FieldCommand::moveUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return FieldCommand::moveDown;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return FieldCommand::accept;
    case GDK_KEY_Escape:
        return FieldCommand::cancel;
    default:
        return std::nullopt;
    }
}

AddressField::AddressField() {
    keys_ = Gtk::EventControllerKey::create();
    keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys_->signal_key_pressed().connect(sigc::mem_fun(*this, &AddressField::keyPressed), false);
    add_controller(keys_);

    // Raw presses and releases, seen before the text's own gestures claim them, tell a
    // first click from a click while editing.
    clicks_ = Gtk::EventControllerLegacy::create();
    clicks_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    clicks_->signal_event().connect(sigc::mem_fun(*this, &AddressField::rawEvent), false);
    add_controller(clicks_);

    signal_changed().connect(sigc::mem_fun(*this, &AddressField::textChanged));
    signal_activate().connect(sigc::mem_fun(*this, &AddressField::activated));
    property_root().signal_changed().connect(sigc::mem_fun(*this, &AddressField::watchRoot));

    // An input method composing text gets the keys it needs (Return commits a
    // composition, the arrows pick a candidate).
    if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(gobj())))
        g_signal_connect(text, "preedit-changed", G_CALLBACK(&AddressField::preeditChanged), this);
    if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(gobj()))) {
        g_signal_connect(text, "copy-clipboard", G_CALLBACK(&AddressField::clipboardTaken), this);
        g_signal_connect(text, "cut-clipboard", G_CALLBACK(&AddressField::clipboardTaken), this);
    }
}

AddressField::~AddressField() {
    focusWatch_.disconnect();
    if (GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(gobj())))
        g_signal_handlers_disconnect_by_data(text, this);
}

void AddressField::preeditChanged(GtkWidget*, const char* preedit, gpointer self) {
    static_cast<AddressField*>(self)->composing_ = preedit && *preedit;
}

void AddressField::setText(const Glib::ustring& text) {
    // An edit of the user's that is not reported yet is reported with its own text.
    flushChange();
    ++programmatic_;
    // The toolkit refuses text that is no valid UTF-8.
    Gtk::Entry::set_text(platform::validUTF8(text.raw()));
    --programmatic_;
    standsFor_.reset();
}

void AddressField::setText(const Glib::ustring& text, const std::string& whole) {
    setText(text);
    if (get_text().raw() != whole)
        standsFor_ = std::make_pair(get_text().raw(), whole);
}

// A copy or cut of all of a text that stands for a longer one takes the longer one; a cut
// then removes the text as the toolkit's own would, as the user's edit.
void AddressField::clipboardTaken(GtkWidget* text, gpointer data) {
    auto* self = static_cast<AddressField*>(data);
    int start = 0, end = 0;
    if (!self->standsFor_ || self->get_text().raw() != self->standsFor_->first ||
        !self->get_selection_bounds(start, end) || start != 0 ||
        end != static_cast<int>(self->get_text().length()))
        return;
    self->get_clipboard()->set_text(self->standsFor_->second);
    bool cut =
        g_signal_get_invocation_hint(text)->signal_id == g_signal_lookup("cut-clipboard", GTK_TYPE_TEXT);
    g_signal_stop_emission_by_name(text, cut ? "cut-clipboard" : "copy-clipboard");
    if (cut)
        self->delete_selection();
}

void AddressField::selectAll() {
    select_region(0, -1);
}

void AddressField::watchRoot() {
    focusWatch_.disconnect();
    window_ = dynamic_cast<Gtk::Window*>(get_root());
    if (window_)
        focusWatch_ = window_->property_focus_widget().signal_changed().connect(
            sigc::mem_fun(*this, &AddressField::updateFocus));
    updateFocus();
}

void AddressField::updateFocus() {
    bool now = false;
    if (window_ && get_root() == window_) {
        Gtk::Widget* focus = window_->get_focus();
        now = focus && (focus == this || focus->is_ancestor(*this));
    }
    if (now == focused_)
        return;
    focused_ = now;
    if (!now) {
        firstClick_ = false;
        endEditing();
        // At rest the field shows the start of its text, not wherever the caret was.
        set_position(0);
    }
    if (onFocusChange)
        onFocusChange(now);
}

void AddressField::endEditing() {
    flushChange();
    editing_ = false;
    if (onEndEditing)
        onEndEditing();
}

void AddressField::textChanged() {
    if (programmatic_ > 0)
        return;
    changePending_ = true;
    if (flushScheduled_)
        return;
    // Ahead of every input event, so each edit is reported before the next key.
    flushScheduled_ = true;
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AddressField::flushChange), Glib::PRIORITY_HIGH);
}

void AddressField::flushChange() {
    flushScheduled_ = false;
    if (!changePending_)
        return;
    changePending_ = false;
    if (!editing_) {
        editing_ = true;
        if (onBeginEditing)
            onBeginEditing();
    }
    if (onTextChange)
        onTextChange();
}

void AddressField::activated() {
    flushChange();
    if (editing_)
        endEditing();
    if (onAction)
        onAction();
}

bool AddressField::keyPressed(unsigned keyval, unsigned, Gdk::ModifierType state) {
    if (composing_)
        return false;
    flushChange();
    std::optional<FieldCommand> command = fieldCommandForKey(keyval, state);
    if (command && onCommand && onCommand(*command))
        return true;

    bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
    bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
    if (!up && !down)
        return false;
    // A single line has nowhere to go up or down: the caret goes to the start or the end
    // (Shift extends the selection there). Left to the window, the arrow would move the
    // focus to a neighbouring widget.
    int target = up ? 0 : static_cast<int>(get_text_length());
    if ((state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType(0)) {
        int start = 0;
        int end = 0;
        get_selection_bounds(start, end);
        int cursor = get_position();
        int anchor = cursor == start ? end : start;
        select_region(anchor, target);
    } else {
        set_position(target);
    }
    return true;
}

bool AddressField::rawEvent(const Glib::RefPtr<const Gdk::Event>& event) {
    switch (event->get_event_type()) {
    case Gdk::Event::Type::BUTTON_PRESS:
        if (event->get_button() == GDK_BUTTON_PRIMARY)
            firstClick_ = !focused_;
        break;
    case Gdk::Event::Type::TOUCH_BEGIN:
        firstClick_ = !focused_;
        break;
    case Gdk::Event::Type::BUTTON_RELEASE:
    case Gdk::Event::Type::TOUCH_END:
        if (firstClick_ && (event->get_event_type() == Gdk::Event::Type::TOUCH_END ||
                            event->get_button() == GDK_BUTTON_PRIMARY)) {
            firstClick_ = false;
            // The text handles the release after this handler; what the click selected
            // is known once it has.
            Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AddressField::finishFirstClick));
        }
        break;
    default:
        break;
    }
    return false;
}

void AddressField::finishFirstClick() {
    int start = 0;
    int end = 0;
    if (focused_ && !get_selection_bounds(start, end))
        selectAll();
}

} // namespace chrome
