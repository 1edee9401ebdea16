// F1's list of the keys the window handles, over the picture. It is drawn into the window after
// each showing of the screen memory, and taken away by showing the screen memory again.
#include "key_help.h"

#include <commctrl.h>  // COMMANDBAR_HEIGHT: the list stays below the bar

#include <algorithm>
#include <iterator>

#include "desktop.h"

namespace {

struct KeyLine {
    const wchar_t* keys;
    const wchar_t* action;
};

// What the window does with each key (desktop.cpp, command_bar.cpp), in the order a newcomer
// needs them.
constexpr KeyLine kKeyLines[] = {
    {L"F10, Alt", L"open the Tools menu"},
    {L"Arrows, Return, Esc", L"in menus, dialogs"},
    {L"F12", L"save a screenshot"},
    {L"Alt+Enter", L"fill the screen, and back"},
    {L"Ctrl+1 to Ctrl+8", L"zoom"},
    {L"Ctrl+0", L"the largest zoom that fits"},
    {L"F1", L"these keys"},
};
constexpr const wchar_t* kFirstStep = L"Tap Tools for the drawing commands.";
constexpr const wchar_t* kClosing = L"Any key or tap closes this.";

constexpr COLORREF kPanel = RGB(0x1C, 0x2A, 0x3E);
constexpr COLORREF kEdge = RGB(0x8C, 0xA8, 0xD0);
constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kHeading = RGB(0xFF, 0xD8, 0x60);
constexpr int kLargestFont = 12;  // pixels a device pixel, the command bar's face
constexpr int kSmallestFont = 7;  // desktop pixels: below, nothing is readable anyway

bool g_shown = false;
HHOOK g_filter = nullptr;
UINT g_swallowRelease = 0;  // the release of the button whose tap took the list away

HFONT makeFont(int pixels, int weight) {
    return CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

int textWidth(HDC dc, const wchar_t* text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    return size.cx;
}

// The list's measures in one face: its columns and its size, margins included.
struct Layout {
    int keysWidth = 0, lineHeight = 0, margin = 0, gap = 0, width = 0, height = 0;
};

Layout measure(HDC dc, int pixels) {
    Layout l;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    l.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    l.margin = std::max(2, pixels * 2 / 3);
    l.gap = pixels;
    int actionWidth = 0;
    for (const KeyLine& line : kKeyLines) {
        l.keysWidth = std::max(l.keysWidth, textWidth(dc, line.keys));
        actionWidth = std::max(actionWidth, textWidth(dc, line.action));
    }
    const int inside = std::max({l.keysWidth + l.gap + actionWidth, textWidth(dc, kFirstStep),
                                 textWidth(dc, kClosing), textWidth(dc, kwin::kKeyHelpTitle)});
    l.width = inside + 2 * l.margin;
    // The heading, the first step, a half line, the keys, a half line, the closing line.
    const int lines = 3 + static_cast<int>(std::size(kKeyLines));
    l.height = lines * l.lineHeight + l.lineHeight + 2 * l.margin;
    return l;
}

void draw(HWND window) {
    const kdev::Geometry& g = kwin::displayGeometry();
    const int z = kwin::zoom();
    const POINT at = kwin::pictureOrigin();
    const RECT area{at.x, at.y + COMMANDBAR_HEIGHT * z, at.x + g.width * z, at.y + g.height * z};
    if (area.right <= area.left || area.bottom <= area.top) return;
    HDC dc = GetDCEx(window, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS);
    if (!dc) return;
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);

    // The largest face, up to the bar's at the zoom, at which the list fits the drawing area.
    HFONT font = nullptr;
    Layout l;
    for (int pixels = kLargestFont * z; pixels >= kSmallestFont; --pixels) {
        HFONT candidate = makeFont(pixels, FW_NORMAL);
        if (!candidate) continue;
        if (font) DeleteObject(font);
        font = candidate;
        SelectObject(dc, font);
        l = measure(dc, pixels);
        if (l.width <= area.right - area.left && l.height <= area.bottom - area.top) break;
    }
    if (font) {
        const int left = (area.left + area.right - l.width) / 2;
        const int top = (area.top + area.bottom - l.height) / 2;
        const RECT panel{left, top, left + l.width, top + l.height};
        SetDCBrushColor(dc, kPanel);
        FillRect(dc, &panel, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        SetDCBrushColor(dc, kEdge);
        FrameRect(dc, &panel, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        const int x = left + l.margin;
        int y = top + l.margin;
        auto text = [&](int column, const wchar_t* s, COLORREF colour) {
            SetTextColor(dc, colour);
            TextOutW(dc, column, y, s, lstrlenW(s));
        };
        text(x, kwin::kKeyHelpTitle, kHeading);
        y += l.lineHeight;
        text(x, kFirstStep, kText);
        y += l.lineHeight * 3 / 2;
        for (const KeyLine& line : kKeyLines) {
            text(x, line.keys, kHeading);
            text(x + l.keysWidth + l.gap, line.action, kText);
            y += l.lineHeight;
        }
        y += l.lineHeight / 2;
        text(x, kClosing, kText);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    ReleaseDC(window, dc);
}

// A message for the main window or its command bar that takes the list away (a key pressed, a
// button pressed in a client area), or that belongs to one that did (the button's release).
bool takesKeyHelpAway(const MSG& m) {
    HWND main = kwin::mainWindow();
    if (!main || (m.hwnd != main && !IsChild(main, m.hwnd))) return false;
    UINT release = 0;
    switch (m.message) {
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (m.message != g_swallowRelease) return false;
            g_swallowRelease = 0;
            return true;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (!g_shown) return false;
            if (!(m.lParam & (1 << 30))) {  // a first press, not a held key's repeat
                g_shown = false;
                kwin::presentDisplay();
            }
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            release = WM_LBUTTONUP;
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            release = WM_RBUTTONUP;
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            release = WM_MBUTTONUP;
            break;
        default:
            return false;
    }
    if (!g_shown) return false;
    g_shown = false;
    g_swallowRelease = release;
    kwin::presentDisplay();
    return true;
}

// Sees each message as the thread takes it from its queue, before it is translated or
// dispatched: one that takes the list away becomes WM_NULL.
LRESULT CALLBACK filterMessages(int code, WPARAM removing, LPARAM message) {
    if (code == HC_ACTION && removing == PM_REMOVE) {
        MSG* m = reinterpret_cast<MSG*>(message);
        if (takesKeyHelpAway(*m)) m->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, removing, message);
}

}  // namespace

void kwin::showKeyHelp(HWND window) {
    g_shown = true;
    g_swallowRelease = 0;
    draw(window);
}

bool kwin::keyHelpShown() { return g_shown; }

void kwin::redrawKeyHelp(HWND window) {
    if (g_shown) draw(window);
}

bool kwin::watchKeyHelp() {
    g_filter = SetWindowsHookExW(WH_GETMESSAGE, filterMessages, nullptr, GetCurrentThreadId());
    return g_filter != nullptr;
}
