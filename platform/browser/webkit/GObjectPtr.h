// Owning pointers for GLib objects: a GObject reference, a g_malloc'd string, a GError. Internal
// to the WebKit backend (this header includes GLib).
//
// Contract: each wrapper owns exactly one reference (or allocation) and drops it once; adopting a
// floating reference is the caller's business (g_object_ref_sink before wrapping).
#pragma once

#include <glib-object.h>

#include <memory>

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
