// The web-process side of the messaging benchmark's user-message row: a sender page's
// `relaySend(text, resolve)` sends the text to the browser with reply and resolves with the
// reply's text; a receiver page answers each message from the browser with the value of its
// `onRelay(text)`.
#include <webkit/webkit-web-process-extension.h>

namespace {

// Completion for send. data is the resolve function that send referenced, and it is released here.
// If the reply fails, its error is dropped and the promise resolves with an empty string. The
// parameters are read as a string.
void replied(GObject* source, GAsyncResult* result, gpointer data) {
    JSCValue* resolve = JSC_VALUE(data);
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    const char* text = parameters ? g_variant_get_string(parameters, nullptr) : "";
    // Calls resolve with the reply's text as its one argument, and drops any value it returns.
    if (JSCValue* done = jsc_value_function_call(resolve, G_TYPE_STRING, text, G_TYPE_NONE))
        g_object_unref(done);
    if (reply)
        g_object_unref(reply);
    g_object_unref(resolve);
}

// C side of relaySend. JavaScriptCore passes the text and the resolve value, and the page comes as
// user data. Referencing resolve keeps it alive until replied runs.
void send(const char* text, JSCValue* resolve, gpointer page) {
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page),
                                         webkit_user_message_new("relay", g_variant_new_string(text)),
                                         nullptr, replied, g_object_ref(resolve));
}

// Runs for each cleared window object. Only the main frame gets relaySend and stores its context,
// so subframes are skipped.
void windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    // Declares two parameters, a string and a JavaScript value, with no return value. The page is
    // bound as user data without a destroy function.
    JSCValue* function = jsc_value_new_function(context, "relaySend", G_CALLBACK(send), page, nullptr,
                                                G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, "relaySend", function);
    g_object_unref(function);
    // The main frame's context, for the messages the browser sends this page.
    g_object_set_data_full(G_OBJECT(page), "relay-context", context, g_object_unref);
}

// Answers a browser message through the page's stored main-frame context. Before any main frame
// has been cleared, there is no context, and the message is left unhandled.
gboolean pageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const char* text = parameters ? g_variant_get_string(parameters, nullptr) : "";
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), "relay-context"));
    if (!context)
        return FALSE;
    JSCValue* handler = jsc_context_get_value(context, "onRelay");
    JSCValue* answer = jsc_value_function_call(handler, G_TYPE_STRING, text, G_TYPE_NONE);
    // A missing result is answered with an empty string.
    char* answerText = answer ? jsc_value_to_string(answer) : g_strdup("");
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new("relay", g_variant_new_string(answerText)));
    g_free(answerText);
    if (answer)
        g_object_unref(answer);
    g_object_unref(handler);
    // TRUE marks the message handled, since the reply has been sent above.
    return TRUE;
}

// Each new page gets the handler for messages from the browser.
void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(pageMessage), nullptr);
}

} // namespace

// Entry point WebKit calls when it loads this module into a web process. It listens on the default
// script world only.
extern "C" G_MODULE_EXPORT void
webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
