// The resources compiled into the launcher: the local waiting page (HTML 104), its pictures
// (IMAGE 130 and 133) and the application icon (ICON 128).
//
// Contract:
// - Every returned pointer refers to static data that lives as long as the process; callers never
//   free it. `data` holds `size` bytes and is followed by one zero byte that `size` does not count.
// - FindResource matches the type name without regard to ASCII case, as the platform's resource
//   lookup does; an unknown type or id gives nullptr.
// - FindResourceByUri is the table behind the browser's `res:` scheme. It matches the whole URI
//   exactly as the page writes it ("res:/IMAGE/#130"): the picture's id lives in the fragment, so
//   a lookup by path alone ("res:/IMAGE/") must not, and does not, find anything.
// - No GTK and no I/O: safe to call from any thread, usable in tests without a display.
#pragma once

#include <cstddef>
#include <string_view>

struct ResourceData {
    const unsigned char* data;
    size_t size;
    const char* contentType;  // MIME type for the browser, without parameters
};

// Resource ids, as the launcher's code names them.
constexpr int IDR_HTML_WAITING_PAGE = 104;
constexpr int IDR_IMAGE_BACKGROUND = 130;
constexpr int IDR_IMAGE_BUTTONS = 133;
constexpr int IDR_MAINFRAME = 128;

// The address the launcher's browser loads first: the waiting page.
constexpr const char* kWaitingPageUri = "res:/104";

// type: L"HTML" (104), L"IMAGE" (130, 133) or L"ICON" (128).
const ResourceData* FindResource(const wchar_t* type, int id);

// uri: "res:/104" (the page), "res:/IMAGE/#130", "res:/IMAGE/#133".
const ResourceData* FindResourceByUri(std::string_view uri);
