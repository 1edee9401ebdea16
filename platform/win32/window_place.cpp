/*
 * Finds, reads and replaces window.conf in a settings folder, leaving the file's format to the
 * desktop store. readFileText reads the raw bytes, readPlaces turns them into entries in the
 * Windows style, and both loadWindowPlace and saveWindowPlace go through readPlaces. A save reads
 * the old entries, merges the new place in, writes a temporary file and moves it over window.conf.
 */
#include "window_place.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "desktop/place_store.h"
#include "desktop_io.h"

namespace kwin {

namespace {

std::wstring confPath(const std::wstring& folder) {
    return folder + L"\\" + std::wstring(kdesk::kConfName.begin(), kdesk::kConfName.end());
}

// The file's first kMaxConfBytes + 1 bytes; false, with one line, when it is there but cannot
// be read. A missing file is empty.
bool readFileText(const std::wstring& path, std::string* text, std::string* problem) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        *problem = kdesk::cannotRead(utf8(path), systemMessage(code));
        return false;
    }
    // One byte past kMaxConfBytes is read so that readConf can tell a file that is too large and
    // call it damaged, rather than parse a cut-off prefix as if it were whole.
    text->assign(kdesk::kMaxConfBytes + 1, '\0');
    DWORD size = 0;
    bool ok = true;
    // ReadFile may return fewer bytes than asked, so this loops until the buffer is full, the end
    // of the file (n == 0) or a failure.
    while (ok && size < text->size()) {
        DWORD n = 0;
        ok = ReadFile(file, text->data() + size, static_cast<DWORD>(text->size()) - size, &n,
                      nullptr);
        if (!ok) *problem = kdesk::cannotRead(utf8(path), systemMessage(GetLastError()));
        if (n == 0) break;
        size += n;
    }
    CloseHandle(file);
    // After a failed read the text is emptied, so partly read bytes are never parsed.
    text->resize(ok ? size : 0);
    return ok;
}

// The file's places; read.problem, one line, when it is there but unreadable or damaged.
kdesk::ConfRead readPlaces(const std::wstring& path) {
    std::string text, problem;
    // An unreadable file gives no places, only its one problem line.
    if (!readFileText(path, &text, &problem)) return {{}, problem};
    return kdesk::readConf(text, utf8(path), kdesk::kWindowsConf);
}

}  // namespace

std::wstring settingsFolder() {
    PWSTR known = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known);
    // The path is freed whether or not the call succeeded; an empty folder means nothing is loaded
    // or saved.
    std::wstring folder = SUCCEEDED(hr) && known ? std::wstring(known) + L"\\Kestrova" : L"";
    CoTaskMemFree(known);
    return folder;
}

std::optional<kdesk::WindowPlace> loadWindowPlace(const std::wstring& folder,
                                                  const kdesk::PlaceKey& key,
                                                  std::string* warning) {
    if (folder.empty()) return std::nullopt;
    const kdesk::ConfRead read = readPlaces(confPath(folder));
    if (!read.problem.empty() && warning) *warning = kdesk::openingWarning(read.problem);
    return kdesk::findPlace(read.places, key);
}

bool saveWindowPlace(const std::wstring& folder, const kdesk::PlaceKey& key,
                     const kdesk::WindowPlace& place, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = kdesk::cannotRemember(utf8(folder), why);
        return false;
    };
    if (folder.empty()) return fail("no folder for application data");
    // Only the last folder level is created; a folder that already exists is not an error.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return fail(systemMessage(GetLastError()));
    // Whatever cannot be read of the old file is dropped: the new one is whole again.
    std::vector<kdesk::PlaceEntry> places = readPlaces(confPath(folder)).places;
    kdesk::rememberPlace(&places, key, place);
    const std::string text = kdesk::confText(places, kdesk::kWindowsConf);
    std::string why;
    const std::wstring temp =
        writeTemporary(folder, std::vector<std::uint8_t>(text.begin(), text.end()), &why);
    if (temp.empty()) return fail(why);
    // Replacing in one move leaves window.conf either old or new, never half written. The error
    // code is kept before DeleteFileW, which could change the last error.
    if (!MoveFileExW(temp.c_str(), confPath(folder).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(temp.c_str());
        return fail(systemMessage(code));
    }
    return true;
}

}  // namespace kwin
