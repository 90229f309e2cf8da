#include <windows.h>

#include "chainhost/app/platform/file_identity.hpp"

namespace chainhost::platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    // No access asked for: the file's attributes need none, and any sharing is allowed.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    const HANDLE handle = CreateFileW(path.wstring().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{
        information.dwVolumeSerialNumber,
        std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

}  // namespace chainhost::platform
