#pragma once

#include <cstdint>

namespace toolkit {

// A window handle: a number that names one loaded window; it never names another window
// after that one is unloaded.
using Hwnd = std::uint32_t;

// A window procedure, in the shape the platform calls it: window, message, wParam, lParam.
using WndProc = std::int32_t (*)(Hwnd, std::uint32_t, std::int32_t, std::int32_t);

inline constexpr std::uint32_t WM_NCDESTROY = 130;
inline constexpr std::int32_t GWL_EXSTYLE = -20;
inline constexpr std::int32_t WS_EX_LAYERED = 0x80000;
inline constexpr std::uint32_t LWA_ALPHA = 2;

// Message-box styles and answers.
inline constexpr int vbOKOnly = 0;
inline constexpr int vbOKCancel = 1;
inline constexpr int vbCritical = 16;
inline constexpr int vbInformation = 64;
inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;

// Layout is in twips; 15 twips are one pixel at 96 dots per inch.
inline constexpr int TwipsPerPixelAt96Dpi = 15;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A colour: an RGB value, or one of the platform's named system colours.
enum class SystemColor : std::uint8_t { WindowFrame, WindowText, ButtonFace, ButtonText };

struct Color {
    bool isSystem = false;
    std::uint8_t r = 0, g = 0, b = 0;
    SystemColor system = SystemColor::WindowText;

    static constexpr Color Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return Color{false, red, green, blue, SystemColor::WindowText};
    }
    static constexpr Color System(SystemColor which) { return Color{true, 0, 0, 0, which}; }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color Black = Color::Rgb(0, 0, 0);
inline constexpr Color Yellow = Color::Rgb(255, 255, 0);
inline constexpr Color Cyan = Color::Rgb(0, 255, 255);
inline constexpr Color LightCyan = Color::Rgb(128, 255, 255);
inline constexpr Color LightGrey = Color::Rgb(224, 224, 224);
inline constexpr Color Green = Color::Rgb(0, 255, 0);
inline constexpr Color Red = Color::Rgb(255, 0, 0);
} // namespace colors

} // namespace toolkit
