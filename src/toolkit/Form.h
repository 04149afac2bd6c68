#pragma once

#include "toolkit/Backend.h"
#include "toolkit/Control.h"
#include "toolkit/Menu.h"
#include "toolkit/Timer.h"
#include "toolkit/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class Application;

struct FormSpec {
    std::string name;
    std::string caption;
    int clientWidth = 0;  // twips
    int clientHeight = 0; // twips
    Color back = colors::Black;
    bool minButton = true;
    bool maxButton = false;
    bool programIcon = true; // shows the program's icon; false: no icon of its own
};

// A window with its controls, menus and timers. It exists once per program; its state lives
// from a load to the next unload, and the next load starts again from the design.
class Form {
public:
    Form(Application& app, FormSpec spec);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    Application& App() const { return app_; }
    const FormSpec& Spec() const { return spec_; }
    const std::string& Name() const { return spec_.name; }

    bool IsLoaded() const { return loaded_; }
    // Loads the form, hidden, unless it is loaded. It counts as loaded from the start of its
    // load steps, so code those steps call reaches it without loading it twice.
    void EnsureLoaded();
    // Runs the unload handler; a non-zero cancel keeps the form loaded.
    void Unload();
    // The user's close box (or the platform's equivalent): the same steps as Unload.
    void RequestClose() { Unload(); }
    // Takes the window away without any handler, while the form's members are still alive:
    // for the program's own destruction.
    void Teardown();

    void Show(); // loads first when needed
    void Hide(); // an unloaded form stays unloaded
    // Shows the form modally; returns when it has been hidden or unloaded.
    void ShowModal();
    bool Visible() const { return visible_; }
    bool IsModal() const { return modal_; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);

    Hwnd hWnd() const { return hwnd_; } // 0 while not loaded
    // The handle of the form's icon picture: the program's icon, or 0 for none.
    std::uint32_t Icon() const { return spec_.programIcon ? ProgramIcon : 0; }
    static constexpr std::uint32_t ProgramIcon = 1;
    std::int32_t ExStyle() const { return exStyle_; }
    bool Layered() const { return (exStyle_ & WS_EX_LAYERED) != 0; }
    std::uint8_t Opacity() const { return opacity_; }
    bool Topmost() const { return topmost_; }

    // Opens the menu at the mouse position; a chosen entry's handler runs before it returns.
    void PopupMenu(MenuEntry& menu);

    const std::vector<Control*>& Controls() const { return controls_; }
    const std::vector<MenuEntry*>& Menus() const { return menus_; }
    const std::vector<Timer*>& Timers() const { return timers_; }
    Control* Focused() const { return focused_; }
    FormPeer* Peer() const { return peer_.get(); }

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload(std::int16_t& cancel) { (void)cancel; }
    // The form's own window procedure, at the end of its procedure chain.
    virtual std::int32_t WindowProc(std::uint32_t message, std::int32_t wParam, std::int32_t lParam);

private:
    friend class Application;
    friend class Control;
    friend class TextBox;
    friend class MenuEntry;
    friend class Timer;

    void Register(Control& control) { controls_.push_back(&control); }
    void Register(MenuEntry& entry) { menus_.push_back(&entry); }
    void Register(Timer& timer) { timers_.push_back(&timer); }
    void SetVisibleState(bool visible);
    void Destroy();
    void ReleaseWindow();
    static std::int32_t OwnWindowProc(Hwnd hwnd, std::uint32_t message, std::int32_t wParam,
                                      std::int32_t lParam);

    Application& app_;
    FormSpec spec_;
    std::vector<Control*> controls_;
    std::vector<MenuEntry*> menus_;
    std::vector<Timer*> timers_;
    std::unique_ptr<FormPeer> peer_;
    std::string caption_;
    bool loaded_ = false;
    bool visible_ = false;
    bool modal_ = false;
    Hwnd hwnd_ = 0;
    WndProc wndProc_ = nullptr;
    std::int32_t exStyle_ = 0;
    std::uint8_t opacity_ = 255;
    bool topmost_ = false;
    Control* focused_ = nullptr;
};

} // namespace toolkit
