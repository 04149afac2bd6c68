#pragma once

#include "toolkit/Backend.h"
#include "toolkit/Types.h"

#include <cstdint>
#include <map>
#include <string>

namespace toolkit {

class Form;

// The program's side of the windowing platform: message boxes, the message pump, the
// functions that act on a window by its handle, and the end of the program, which comes when
// no form is loaded any more.
class Application {
public:
    explicit Application(Backend& backend) : backend_(backend) {}
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Backend& Platform() const { return backend_; }

    int MsgBox(const std::string& text, int style, const std::string& title);
    void DoEvents();

    // By handle, as the platform's window functions work: an unknown handle (a window that
    // was unloaded) makes them do nothing and report failure.
    static Form* FromHandle(Hwnd hwnd);
    WndProc SetWindowProc(Hwnd hwnd, WndProc proc); // returns the procedure it replaced
    std::int32_t CallWindowProc(WndProc proc, Hwnd hwnd, std::uint32_t message, std::int32_t wParam,
                                std::int32_t lParam);
    // Delivers a message to the window's current procedure.
    std::int32_t SendMessage(Hwnd hwnd, std::uint32_t message, std::int32_t wParam, std::int32_t lParam);
    std::int32_t GetWindowLong(Hwnd hwnd, std::int32_t index) const;
    std::int32_t SetWindowLong(Hwnd hwnd, std::int32_t index, std::int32_t value);
    bool SetLayeredWindowAttributes(Hwnd hwnd, std::uint32_t colorKey, std::uint8_t alpha,
                                    std::uint32_t flags);
    static constexpr Hwnd HWND_TOPMOST = static_cast<Hwnd>(-1);
    static constexpr Hwnd HWND_NOTOPMOST = static_cast<Hwnd>(-2);
    bool SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int x, int y, int cx, int cy, std::uint32_t flags);
    bool SetForegroundWindow(Hwnd hwnd);

    // Ends the program at once: no unload handler runs.
    void End(int exitCode = 0);
    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }

private:
    friend class Form;
    Hwnd Attach(Form& form);
    void Detach(Form& form, bool mayEnd);

    // Window procedures find their window by handle alone, so the handle table is shared by
    // every Application of the process; a handle is never given out twice.
    static inline std::map<Hwnd, Form*> windows_;
    static inline Hwnd nextHandle_ = 0x10010;
    Backend& backend_;
    int loadedForms_ = 0;
    bool ended_ = false;
    int exitCode_ = 0;
};

} // namespace toolkit
