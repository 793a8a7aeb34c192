// The support window's own process: a GTK window with a WebKitGTK view of the chat. GTK and WebKit are
// opened here with dlopen, so the client itself never loads them; the headers give the types only.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <thread>

// Plain casts: the checked ones would call into GObject, which is not linked.
#define G_DISABLE_CAST_CHECKS 1
#include <webkit2/webkit2.h>

#include "host/platform.h"
#include "host/support_window.h"

namespace host {

namespace {

// The GTK, GObject, libsoup and WebKit calls go through this table. decltype(&f) names a
// function's type without using the function, so no link to those libraries is needed. A new call
// needs a member here and a bind in bindApi.
struct Api {
  decltype(&gtk_init_check) init;
  decltype(&gtk_window_new) windowNew;
  decltype(&gtk_window_set_title) setTitle;
  decltype(&gtk_window_set_default_size) setDefaultSize;
  decltype(&gtk_window_move) move;
  decltype(&gtk_window_get_position) getPosition;
  decltype(&gtk_window_present) present;
  decltype(&gtk_container_add) add;
  decltype(&gtk_widget_show_all) showAll;
  decltype(&gtk_main) main;
  decltype(&gtk_main_quit) mainQuit;
  decltype(&gdk_display_get_default) display;
  decltype(&gdk_display_get_monitor_at_point) monitorAt;
  decltype(&gdk_monitor_get_workarea) workarea;
  decltype(&g_signal_connect_data) connect;
  decltype(&g_object_ref) ref;
  decltype(&g_object_unref) unref;
  decltype(&g_memory_input_stream_new_from_data) memoryStream;
  decltype(&g_input_stream_read_all) readAll;
  decltype(&soup_message_headers_new) headersNew;
  decltype(&soup_message_headers_append) headersAppend;
  decltype(&soup_message_headers_get_one) headersGet;
  decltype(&webkit_web_context_new) contextNew;
  decltype(&webkit_web_context_register_uri_scheme) registerScheme;
  decltype(&webkit_web_context_get_security_manager) securityManager;
  decltype(&webkit_security_manager_register_uri_scheme_as_secure) asSecure;
  decltype(&webkit_security_manager_register_uri_scheme_as_cors_enabled) asCors;
  decltype(&webkit_web_view_new_with_context) viewNew;
  decltype(&webkit_web_view_load_uri) load;
  decltype(&webkit_web_view_set_background_color) background;
  decltype(&webkit_uri_scheme_request_get_uri) requestURI;
  decltype(&webkit_uri_scheme_request_get_http_method) requestMethod;
  decltype(&webkit_uri_scheme_request_get_http_headers) requestHeaders;
  decltype(&webkit_uri_scheme_request_get_http_body) requestBody;
  decltype(&webkit_uri_scheme_request_finish_with_response) finish;
  decltype(&webkit_uri_scheme_request_finish_error) finishError;
  decltype(&webkit_uri_scheme_response_new) responseNew;
  decltype(&webkit_uri_scheme_response_set_status) setStatus;
  decltype(&webkit_uri_scheme_response_set_content_type) setContentType;
  decltype(&webkit_uri_scheme_response_set_http_headers) setHeaders;
  decltype(&webkit_navigation_policy_decision_get_navigation_action) navigationAction;
  decltype(&webkit_navigation_action_get_request) actionRequest;
  decltype(&webkit_navigation_action_get_navigation_type) actionType;
  decltype(&webkit_uri_request_get_uri) uriOf;
  decltype(&webkit_policy_decision_ignore) ignore;
  decltype(&webkit_user_content_filter_store_new) filterStore;
  decltype(&webkit_user_content_filter_store_save) filterSave;
  decltype(&webkit_user_content_filter_store_save_finish) filterSaveFinish;
  decltype(&webkit_user_content_filter_unref) filterUnref;
  decltype(&webkit_web_view_get_user_content_manager) contentManager;
  decltype(&webkit_user_content_manager_add_filter) addFilter;
};

// Either every entry is bound or the first failure is returned: the initializer list runs all the
// binds before the loop looks at their results. The library object is static since the function
// pointers taken from it must stay usable for the rest of the process.
internal::Result<Api> bindApi() {
  static LazyLibrary lib("libwebkit2gtk-4.1.so.0");
  Api a{};
  for (auto r : {lib.bind(a.init, "gtk_init_check"), lib.bind(a.windowNew, "gtk_window_new"),
                 lib.bind(a.setTitle, "gtk_window_set_title"), lib.bind(a.setDefaultSize, "gtk_window_set_default_size"),
                 lib.bind(a.move, "gtk_window_move"), lib.bind(a.getPosition, "gtk_window_get_position"),
                 lib.bind(a.present, "gtk_window_present"), lib.bind(a.add, "gtk_container_add"),
                 lib.bind(a.showAll, "gtk_widget_show_all"), lib.bind(a.main, "gtk_main"),
                 lib.bind(a.mainQuit, "gtk_main_quit"), lib.bind(a.display, "gdk_display_get_default"),
                 lib.bind(a.monitorAt, "gdk_display_get_monitor_at_point"),
                 lib.bind(a.workarea, "gdk_monitor_get_workarea"), lib.bind(a.connect, "g_signal_connect_data"),
                 lib.bind(a.ref, "g_object_ref"), lib.bind(a.unref, "g_object_unref"),
                 lib.bind(a.memoryStream, "g_memory_input_stream_new_from_data"),
                 lib.bind(a.readAll, "g_input_stream_read_all"), lib.bind(a.headersNew, "soup_message_headers_new"),
                 lib.bind(a.headersAppend, "soup_message_headers_append"),
                 lib.bind(a.headersGet, "soup_message_headers_get_one"),
                 lib.bind(a.contextNew, "webkit_web_context_new"),
                 lib.bind(a.registerScheme, "webkit_web_context_register_uri_scheme"),
                 lib.bind(a.securityManager, "webkit_web_context_get_security_manager"),
                 lib.bind(a.asSecure, "webkit_security_manager_register_uri_scheme_as_secure"),
                 lib.bind(a.asCors, "webkit_security_manager_register_uri_scheme_as_cors_enabled"),
                 lib.bind(a.viewNew, "webkit_web_view_new_with_context"), lib.bind(a.load, "webkit_web_view_load_uri"),
                 lib.bind(a.background, "webkit_web_view_set_background_color"),
                 lib.bind(a.requestURI, "webkit_uri_scheme_request_get_uri"),
                 lib.bind(a.requestMethod, "webkit_uri_scheme_request_get_http_method"),
                 lib.bind(a.requestHeaders, "webkit_uri_scheme_request_get_http_headers"),
                 lib.bind(a.requestBody, "webkit_uri_scheme_request_get_http_body"),
                 lib.bind(a.finish, "webkit_uri_scheme_request_finish_with_response"),
                 lib.bind(a.finishError, "webkit_uri_scheme_request_finish_error"),
                 lib.bind(a.responseNew, "webkit_uri_scheme_response_new"),
                 lib.bind(a.setStatus, "webkit_uri_scheme_response_set_status"),
                 lib.bind(a.setContentType, "webkit_uri_scheme_response_set_content_type"),
                 lib.bind(a.setHeaders, "webkit_uri_scheme_response_set_http_headers"),
                 lib.bind(a.navigationAction, "webkit_navigation_policy_decision_get_navigation_action"),
                 lib.bind(a.actionRequest, "webkit_navigation_action_get_request"),
                 lib.bind(a.actionType, "webkit_navigation_action_get_navigation_type"),
                 lib.bind(a.uriOf, "webkit_uri_request_get_uri"), lib.bind(a.ignore, "webkit_policy_decision_ignore"),
                 lib.bind(a.filterStore, "webkit_user_content_filter_store_new"),
                 lib.bind(a.filterSave, "webkit_user_content_filter_store_save"),
                 lib.bind(a.filterSaveFinish, "webkit_user_content_filter_store_save_finish"),
                 lib.bind(a.filterUnref, "webkit_user_content_filter_unref"),
                 lib.bind(a.contentManager, "webkit_web_view_get_user_content_manager"),
                 lib.bind(a.addFilter, "webkit_user_content_manager_add_filter")}) {
    if (!r) return internal::Fail(r.error());
  }
  return a;
}

// State of the one window, reached through win because the callbacks are connected without user
// data. It is touched by the main thread alone; the reader thread gets a copy of fd and passes
// frames on through the main loop, which is why nothing here is locked.
struct Window {
  Api api;
  int fd = 3;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  uint64_t nextID = 1;
  // Requests the client has not answered yet, by the id sent with them. Each entry owns one
  // reference, taken in onRequest and given back when the entry is removed.
  std::map<uint64_t, WebKitURISchemeRequest*> pending;
  bool gone = false;  // the client is gone: nothing more is sent
  bool ready = false;  // the network filter is in place, so the page may load
  std::string address;  // what the page shows, or is to show once ready
  std::string filterDir;

  void send(const supportwire::Frame& f) {
    if (gone) return;
    if (!supportwire::write(fd, f)) gone = true;
  }
};

Window* win = nullptr;

bool inChat(std::string_view uri) {
  std::string origin(kSupportOrigin);
  return uri == origin || uri.starts_with(origin + "/") || uri.starts_with(origin + "?");
}

// WebKit calls this on the main loop for a load of the scheme. It does not wait for the answer: it
// packs the request in a frame, parks it in pending and returns, and answer finishes it when the
// client's reply with the same id arrives.
void onRequest(WebKitURISchemeRequest* request, gpointer) {
  Api& a = win->api;
  supportwire::Frame f{supportwire::Request, {}};
  uint64_t id = win->nextID++;
  const char* method = a.requestMethod(request);
  const char* type = nullptr;
  if (SoupMessageHeaders* h = a.requestHeaders(request)) type = a.headersGet(h, "Content-Type");
  std::string body;
  bool failed = false;
  if (GInputStream* in = a.requestBody(request)) {
    char buf[65536];
    // The test is <= so that a body of exactly the limit is told from a longer one. The limit is
    // 192 full buffers; after them one more read gives either n == 0 or a byte too many, which
    // marks the body failed.
    while (body.size() <= kSupportMaxBody) {
      gsize n = 0;
      GError* err = nullptr;
      if (!a.readAll(in, buf, sizeof buf, &n, nullptr, &err)) {
        if (err) g_error_free(err);
        failed = true;
        break;
      }
      if (n == 0) break;
      body.append(buf, n);
    }
    if (body.size() > kSupportMaxBody) {
      body.resize(kSupportMaxBody + 1);
      failed = true;
    }
    a.unref(in);
  }
  f.fields = {std::to_string(id), method ? method : "GET", a.requestURI(request), type ? type : "", std::move(body),
              failed ? "1" : "0"};
  // WebKit's own reference may go when this callback returns, so the parked request needs one of
  // ours.
  a.ref(request);
  win->pending[id] = request;
  win->send(f);
  if (win->gone) {
    win->pending.erase(id);
    GError* err = g_error_new_literal(g_quark_from_static_string("vornchat"), 1, "support window: client gone");
    a.finishError(request, err);
    g_error_free(err);
    a.unref(request);
  }
}

// The fields are id, status, header count, the header names and values in turn, and the body last.
// Two headers make 8 fields: pairs at 3, 4 and 5, 6, the body at 7.
void answer(const supportwire::Frame& f) {
  Api& a = win->api;
  if (f.fields.size() < 4) return;
  auto it = win->pending.find(std::strtoull(f.fields[0].c_str(), nullptr, 10));
  if (it == win->pending.end()) return;
  WebKitURISchemeRequest* request = it->second;
  // Taken out before it is finished, so a second answer with the same id finds nothing and is
  // ignored.
  win->pending.erase(it);
  size_t count = std::strtoul(f.fields[2].c_str(), nullptr, 10);
  if (f.fields.size() != 4 + 2 * count) {
    a.unref(request);
    return;
  }
  const std::string& body = f.fields.back();
  // WebKit may read the stream after this function has returned, when the frame is already freed,
  // so the stream gets a copy of its own and releases it with g_free.
  gpointer copy = g_memdup2(body.data(), body.size());
  GInputStream* in = a.memoryStream(copy, static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* resp = a.responseNew(in, static_cast<gint64>(body.size()));
  a.setStatus(resp, static_cast<guint>(std::strtoul(f.fields[1].c_str(), nullptr, 10)), nullptr);
  SoupMessageHeaders* headers = a.headersNew(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (size_t i = 0; i < count; i++) {
    const std::string& name = f.fields[3 + 2 * i];
    const std::string& value = f.fields[4 + 2 * i];
    a.headersAppend(headers, name.c_str(), value.c_str());
    // The response keeps the content type apart from the other headers, so it is set both ways.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) a.setContentType(resp, value.c_str());
  }
  // The response takes over the headers, so they are not released below; the stream, the response
  // and the request are.
  a.setHeaders(resp, headers);
  a.finish(request, resp);
  a.unref(resp);
  a.unref(in);
  a.unref(request);
}

// TRUE tells WebKit that the decision is made here, FALSE leaves it to the default handling.
// Decisions about responses are left alone.
gboolean onDecide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  Api& a = win->api;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      a.navigationAction(reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  const char* uri = a.uriOf(a.actionRequest(action));
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inChat(u)) return FALSE;
  // Nothing leaves the chat in this window. A link the user follows goes to the browser, and only an
  // http or https one; frames and scripts that aim elsewhere are just stopped.
  bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                  a.actionType(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (followed && (u.starts_with("https://") || u.starts_with("http://")))
    win->send({supportwire::OpenLink, {std::string(u)}});
  a.ignore(decision);
  return TRUE;
}

// The window's place goes to the client whenever it changes; the client keeps it as the window closes.
void sendPlace() {
  // No real position equals G_MININT, so the first call reports. Configure events come for size
  // changes too, and the comparison keeps those from sending the same place again.
  static gint lastX = G_MININT, lastY = G_MININT;
  gint x = 0, y = 0;
  win->api.getPosition(GTK_WINDOW(win->window), &x, &y);
  if (x == lastX && y == lastY) return;
  lastX = x;
  lastY = y;
  win->send({supportwire::Place, {std::to_string(x), std::to_string(y)}});
}

gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer) {
  sendPlace();
  return FALSE;
}

// The place is read while the window still exists. FALSE then lets GTK destroy it, which leads to
// onDestroy and the end of the main loop.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
  sendPlace();
  return FALSE;
}

void onDestroy(GtkWidget*, gpointer) { win->api.mainQuit(); }

// A frame from the client, carried from the reader thread to the main loop.
gboolean onFrame(gpointer data) {
  // Takes over the frame the reader allocated, so each way out of here frees it. For the same
  // reason the source must be removed: a second run would use freed memory.
  std::unique_ptr<supportwire::Frame> f(static_cast<supportwire::Frame*>(data));
  Api& a = win->api;
  if (!f->kind) {  // the client is gone
    win->gone = true;
    a.mainQuit();
    return G_SOURCE_REMOVE;
  }
  switch (f->kind) {
    case supportwire::Answer: answer(*f); break;
    case supportwire::Load:
      // Before the filter is in place the address is just stored, and onFilter loads the last one
      // stored.
      if (f->fields.size() == 1 && inChat(f->fields[0])) {
        win->address = f->fields[0];
        if (win->ready) a.load(win->view, win->address.c_str());
      }
      break;
    case supportwire::Show: a.present(GTK_WINDOW(win->window)); break;
    default: break;
  }
  return G_SOURCE_REMOVE;
}

// The page reaches the service only through the scheme: every load of its own to the network is
// blocked (navigations are decided above).
constexpr const char* kNoNetwork =
    R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}},)"
    R"({"trigger":{"url-filter":"^ftp://"},"action":{"type":"block"}}])";

// Ends the save started in runSupportWindow; it runs from the main loop, so the view and the
// address are set by then. The filter has to be added before the page is loaded, otherwise the
// first page would run without it.
void onFilter(GObject* store, GAsyncResult* result, gpointer) {
  Api& a = win->api;
  GError* err = nullptr;
  WebKitUserContentFilter* filter =
      a.filterSaveFinish(reinterpret_cast<WebKitUserContentFilterStore*>(store), result, &err);
  if (!filter) {
    // Without the filter the page could talk to the network by itself: no page then.
    std::fprintf(stderr, "support window: network filter: %s\n", err ? err->message : "failed");
    if (err) g_error_free(err);
    a.mainQuit();
    return;
  }
  a.addFilter(a.contentManager(win->view), filter);
  a.filterUnref(filter);
  win->ready = true;
  a.load(win->view, win->address.c_str());
}

}  // namespace

// The address is checked and the libraries are bound before a window exists, the scheme is
// registered before the view can load from it, and the page itself waits for onFilter. args[1] is
// the address, args[2] and args[3] an optional place. Returns 2 without a chat address and 1 for
// other failures before the main loop; after that loop the process exits from here.
int runSupportWindow(const std::vector<std::string>& args) {
  // The window lives no longer than the client.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (args.size() < 2 || !inChat(args[1])) {
    std::fprintf(stderr, "support window: no chat address\n");
    return 2;
  }
  auto api = bindApi();
  if (!api) {
    std::fprintf(stderr, "support window: %s\n", api.error().Text().c_str());
    return 1;
  }
  static Window w;
  w.api = *api;
  win = &w;
  Api& a = w.api;
  if (!a.init(nullptr, nullptr)) {
    std::fprintf(stderr, "support window: cannot open the display\n");
    return 1;
  }

  WebKitWebContext* context = a.contextNew();
  WebKitSecurityManager* security = a.securityManager(context);
  std::string scheme(kSupportScheme);
  // Marks the scheme as secure, like https, so the page counts as a secure context; the next call
  // admits it for cross-origin requests. Both belong to the context and are set before the view is
  // created from it.
  a.asSecure(security, scheme.c_str());
  a.asCors(security, scheme.c_str());
  a.registerScheme(context, scheme.c_str(), onRequest, nullptr, nullptr);

  w.window = a.windowNew(GTK_WINDOW_TOPLEVEL);
  a.setTitle(GTK_WINDOW(w.window), kSupportTitle);
  a.setDefaultSize(GTK_WINDOW(w.window), kSupportWidth, kSupportHeight);
  if (args.size() >= 4) {
    int x = std::atoi(args[2].c_str()), y = std::atoi(args[3].c_str());
    // A place on a display that is gone would leave the window out of reach.
    if (GdkDisplay* d = a.display()) {
      GdkRectangle r{};
      // monitorAt gives the nearest monitor for a point outside all of them, so its result alone
      // proves nothing. With a work area from 0 to 1920, x = 2500 still gets that monitor but
      // fails the test below.
      a.workarea(a.monitorAt(d, x, y), &r);
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) a.move(GTK_WINDOW(w.window), x, y);
    }
  }
  w.view = WEBKIT_WEB_VIEW(a.viewNew(context));
  GdkRGBA white{1, 1, 1, 1};
  a.background(w.view, &white);
  a.add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  a.connect(w.view, "decide-policy", G_CALLBACK(onDecide), nullptr, nullptr, GConnectFlags(0));
  a.connect(w.window, "delete-event", G_CALLBACK(onDelete), nullptr, nullptr, GConnectFlags(0));
  a.connect(w.window, "configure-event", G_CALLBACK(onConfigure), nullptr, nullptr, GConnectFlags(0));
  a.connect(w.window, "destroy", G_CALLBACK(onDestroy), nullptr, nullptr, GConnectFlags(0));
  w.address = args[1];
  {
    // The compiled filter needs a folder; a private one, gone with the window.
    std::string dir = (std::filesystem::temp_directory_path() / "vornapp-support-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable pointer, and makes a folder that is
    // private to this user.
    if (!::mkdtemp(dir.data())) {
      std::fprintf(stderr, "support window: no folder for the network filter\n");
      return 1;
    }
    w.filterDir = dir;
    WebKitUserContentFilterStore* store = a.filterStore(dir.c_str());
    GBytes* rules = g_bytes_new_static(kNoNetwork, std::strlen(kNoNetwork));
    // Returns at once; onFilter is called from the main loop started below. The operation holds
    // its own reference to the store, so ours can go.
    a.filterSave(store, "no-network", rules, nullptr, onFilter, nullptr);
    g_bytes_unref(rules);
    a.unref(store);
  }
  a.showAll(w.window);
  a.present(GTK_WINDOW(w.window));
  // A window that is never moved has no configure event to tell its place.
  sendPlace();

  // The blocking read has its own thread since it would stop the window from being drawn. GTK is
  // used from the main thread only, so frames are handed over with g_idle_add, which other threads
  // may call and which keeps their order.
  std::thread reader([fd = w.fd] {
    while (true) {
      auto f = supportwire::read(fd);
      // Moving the frame out leaves f itself engaged, so the test below still tells a frame from a
      // failed read. In that case one empty frame is queued, which ends the main loop, and the
      // thread stops.
      auto* copy = new supportwire::Frame(f ? std::move(*f) : supportwire::Frame{});
      g_idle_add(onFrame, copy);
      if (!f) return;
    }
  });
  // Detached, as it may be blocked in read when the window closes; a join would wait for the
  // client.
  reader.detach();
  a.main();
  // Requests still waiting are dropped with the process.
  ::close(w.fd);
  // A failed removal is ignored. _Exit runs no destructors, so the folder has to be removed
  // explicitly before it, and static objects stay intact under the reader thread, which may still
  // be running.
  std::error_code ec;
  std::filesystem::remove_all(w.filterDir, ec);
  std::_Exit(0);
}

}  // namespace host
