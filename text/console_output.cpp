/*
 * Console text is collected as UTF-8, cut back to whole characters, converted to UTF-16 and
 * written with WriteConsoleW. use_console_text asks stream_target about each standard handle and
 * gives the stream a ConsoleBuffer only where the answer is console. The buffer sends pending_ on
 * a newline, at 4096 bytes or on a flush, and a character still missing bytes stays there for the
 * next write.
 */
#include "decaychain/console_output.hpp"

#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace decaychain {

std::size_t complete_utf8_prefix(std::string_view bytes) {
    // The last lead byte among the last four, and whether its sequence is all there.
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const std::size_t at = bytes.size() - back;
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xE0) == 0xC0 ? 2
                                   : (c & 0xF0) == 0xE0 ? 3
                                   : (c & 0xF8) == 0xF0 ? 4
                                                        : 1;
        // `back` is the number of bytes present from the lead byte to the end. For E4 B8 the lead
        // is found at back 2 but needs 3, so both bytes are held; once AD follows, 3 of 3 are
        // there and the whole text is ready.
        return back < length ? at : bytes.size();
    }
    return bytes.size();  // none: not UTF-8, converted (and replaced) as it is
}

#ifdef _WIN32

StreamTarget stream_target(void* native_handle) {
    const HANDLE handle = static_cast<HANDLE>(native_handle);
    // Only the success of GetConsoleMode matters; the mode itself is not used.
    DWORD mode = 0;
    // The null device is a character device too, but has no console mode.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        GetFileType(handle) != FILE_TYPE_CHAR || !GetConsoleMode(handle, &mode)) {
        return StreamTarget::bytes;
    }
    return StreamTarget::console;
}

namespace {

class ConsoleBuffer final : public std::streambuf {
   public:
    explicit ConsoleBuffer(HANDLE handle) : handle_(handle) {}

   protected:
    int_type overflow(int_type c) override {
        // An eof argument carries no character, and not_eof turns it into a value that does not
        // read as failure.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n' || pending_.size() >= kChunk) write_complete();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, std::size_t(count));
        // Searching the new text is enough: whatever an earlier write left in pending_ is an
        // unfinished sequence, which cannot contain a newline.
        if (std::string_view(text, std::size_t(count)).find('\n') != std::string_view::npos ||
            pending_.size() >= kChunk) {
            write_complete();
        }
        return count;
    }
    int sync() override { return write_complete() ? 0 : -1; }

   private:
    static constexpr std::size_t kChunk = 4096;

    bool write_complete() {
        const std::size_t ready = complete_utf8_prefix(pending_);
        if (ready == 0) return true;
        // The first conversion only measures, so that `wide` gets its exact size before the second
        // fills it.
        const int length = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(ready), nullptr, 0);
        std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
        if (length > 0)
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), int(ready), wide.data(), length);
        // Erased before writing, so a failed write drops this text instead of repeating it at the
        // next flush. The unfinished tail stays.
        pending_.erase(0, ready);
        // A call may write less than it was given, so the loop advances by `written`: 20000 units
        // take at least three calls, 8192, 8192 and 3616. Zero written counts as failure, or the
        // loop would never end.
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD part = DWORD(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(handle_, wide.data() + done, part, &written, nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }

    HANDLE handle_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<std::streambuf> console_buffer(void* handle) {
    return std::make_unique<ConsoleBuffer>(static_cast<HANDLE>(handle));
}

void use_console_text() {
    const std::pair<std::ostream*, DWORD> streams[] = {{&std::cout, STD_OUTPUT_HANDLE},
                                                       {&std::cerr, STD_ERROR_HANDLE}};
    for (const auto& [stream, which] : streams) {
        const HANDLE handle = GetStdHandle(which);
        // A missing or invalid standard handle also comes back as bytes, so that stream keeps its
        // own buffer.
        if (stream_target(handle) != StreamTarget::console) continue;
        // Never freed: the streams are flushed at exit, after every other static has gone.
        stream->rdbuf(console_buffer(handle).release());
    }
}

#else

StreamTarget stream_target(void*) { return StreamTarget::bytes; }
void use_console_text() {}

#endif

}  // namespace decaychain
