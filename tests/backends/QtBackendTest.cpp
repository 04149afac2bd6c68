// What only the real platform shows: the Qt backend's widgets, colours, input, loops and menus,
// on the offscreen platform.
#include "qt/QtBackend.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace toolkit;
using qtbackend::QtBackend;

// Expected colours of disabled text and of a button's face, compared with a tolerance because the
// style and antialiasing shift the painted pixels.
const QColor GrayText(109, 109, 109);
const QColor ButtonFace(240, 240, 240);

// One form with each kind of control under test, a popup menu and a timer. Its handlers only count
// or pass the call on, and public switches let a test choose how the form answers a close or a
// click.
class TestForm final : public Form {
public:
    // The default client area is 4680 by 1800 twips, which is 312 by 120 pixels at 15 twips to the
    // pixel. Tests of other window styles pass a spec of their own.
    explicit TestForm(Application& app, FormSpec spec = {.name = "TestForm", .caption = "测试窗口",
                                                         .clientWidth = 4680, .clientHeight = 1800})
        : Form(app, std::move(spec))
    {
        button.onClick = [this] { ++buttonClicks; };
        link.onClick = [this] { ++linkClicks; };
        check.onClick = [this] {
            ++checkClicks;
            // Setting the value back runs this handler a second time, nested in the first. That
            // inner call finds the value false and stops, so one refused click counts 2.
            if (refuseCheck && check.Value())
                check.SetValue(false);
        };
        // onTick is looked up at each tick, so a test can set it after the form is built; while it
        // is empty, ticks do nothing.
        timer.onTick = [this] {
            if (onTick)
                onTick();
        };
    }

    // Unload lets the form go, Cancel keeps it loaded and visible, and HideAndCancel keeps it
    // loaded but takes it off the screen.
    enum class OnClose { Unload, Cancel, HideAndCancel };
    OnClose onClose = OnClose::Unload;
    int unloads = 0;
    int buttonClicks = 0;
    int linkClicks = 0;
    int checkClicks = 0;
    bool refuseCheck = false;
    std::function<void()> onTick;

    // Bounds are in twips, relative to the container when one is named. The frame comes before the
    // controls that name it, so it is constructed by then. The tab indexes below differ from the
    // declaration order on purpose: the tab order test depends on it.
    Frame frame{*this, {.name = "frame", .bounds = {120, 120, 3000, 1500}, .caption = "内存信息",
                        .fore = colors::Yellow}};
    Label label{*this, {.name = "label", .container = &frame, .bounds = {120, 240, 1200, 255}, .tabIndex = 4,
                        .caption = "物理内存:", .fore = colors::Cyan}};
    // The limit of two characters is what the text box tests count on.
    TextBox text{*this, {.name = "text", .container = &frame, .bounds = {1440, 240, 1095, 270}, .tabIndex = 3,
                         .fore = colors::Cyan, .maxLength = 2}};
    CheckBox check{*this, {.name = "check", .container = &frame, .bounds = {120, 720, 2500, 255},
                           .tabIndex = 1, .caption = "低于时打扫", .fore = colors::Yellow}};
    Button button{*this, {.name = "button", .bounds = {3240, 240, 1215, 375}, .tabIndex = 2,
                          .caption = "打扫内存", .back = Color::System(SystemColor::ButtonFace)}};
    Label link{*this, {.name = "link", .bounds = {3240, 1320, 1215, 255}, .tabIndex = 5, .caption = "访问论坛",
                       .fore = colors::Green}};

    // The root of the popup; the other entries name their parent, which makes info a submenu. The
    // caption "-" makes bar a separator, and hidden, created with false, is absent from the list
    // the menu tests expect.
    MenuEntry popup{*this, "popup", "popup", nullptr, false};
    MenuEntry info{*this, "info", "内存信息", &popup};
    MenuEntry physical{*this, "physical", "物理内存:", &info};
    MenuEntry available{*this, "available", "可用内存:", &info};
    MenuEntry bar{*this, "bar", "-", &popup};
    MenuEntry hidden{*this, "hidden", "隐藏", &popup, false};
    MenuEntry off{*this, "off", "不可用", &popup};
    MenuEntry clean{*this, "clean", "立即打扫内存", &popup};

    // Ticks every 10 ms once enabled and starts switched off, so tests without a timer are not
    // disturbed.
    Timer timer{*this, "timer", 10, false};

protected:
    void Form_Load() override { off.SetEnabled(false); }
    // A nonzero cancel keeps the form loaded. Hiding happens inside the unload request, so the
    // window is already gone from the screen when the refusal is returned.
    void Form_Unload(std::int16_t& cancel) override
    {
        ++unloads;
        if (onClose == OnClose::HideAndCancel)
            Hide();
        cancel = onClose == OnClose::Unload ? 0 : 1;
    }
};

// Copies of a QIcon share its cache key, by which the title bar test recognises this icon on a
// window.
QIcon ProgramIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// Runs the event loop until `done` holds; false when it has not after a generous while.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A nested loop ended by a 5 ms timer sleeps between events instead of spinning, and the
        // condition is looked at again after each round. The timer is tied to the loop object, so
        // it cannot fire on one that is gone.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// After QCoreApplication::exit every nested loop returns at once until the main loop has run
// and returned; a program ends there, a test process goes on.
void ResetQuit()
{
    // exit has no effect before exec has started, so it is queued as a zero timer that fires once
    // the main loop is running.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

// Acts from inside the nested loop the test is about to enter, once `ready` holds: the way a
// user answers a box or a menu that blocks the code that opened it.
class WhenReady {
public:
    // Construct it before the call that blocks: its timers then fire inside the nested loop that
    // call runs. The callbacks usually capture the test's locals by reference, so those must
    // outlive this object.
    WhenReady(std::function<bool()> ready, std::function<void()> act)
        : ready_(std::move(ready)), act_(std::move(act))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (done_ || !ready_())
                return;
            // Marked done and stopped before acting, because the action may process events itself
            // and must not be started a second time by the poll.
            done_ = true;
            poll_.stop();
            act_();
        });
        poll_.start(10);
        // A loop that does not end would hang the tests; this leaves it and fails instead.
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            timedOut_ = true;
            // exit leaves the nested loops too, so the blocked call returns to the test. The
            // watchdog keeps running after the action, so it also covers an action that fails to
            // end the loop.
            QCoreApplication::exit(99);
        });
        watchdog_.start(10000);
    }
    // The timer callbacks hold this object's address, so a copy would leave them pointing at the
    // original.
    WhenReady(const WhenReady&) = delete;
    WhenReady& operator=(const WhenReady&) = delete;
    // After a timeout the quit state would make later nested loops return at once, so it is
    // cleared before the next case or test runs.
    ~WhenReady()
    {
        if (timedOut_)
            ResetQuit();
    }
    // It acted, and the loop ended without the watchdog.
    bool Acted() const { return done_ && !timedOut_; }

private:
    std::function<bool()> ready_;
    std::function<void()> act_;
    QTimer poll_;
    QTimer watchdog_;
    bool done_ = false;
    bool timedOut_ = false;
};

// The event goes straight to the widget and is handled before the call returns, without the hit
// testing of real input. That lets a test aim at a disabled widget or at a point outside it.
// buttons is the state after the event: left held for a press, none for a release.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Click(QWidget* widget, QPoint at)
{
    SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void Click(QWidget* widget) { Click(widget, widget->rect().center()); }

// The release goes to the same pointer as the press, so the widget must survive whatever the press
// sets off.
void Key(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Types as the keyboard does, character by character; '\b' is the backspace key.
void Type(QWidget* widget, const QString& typed)
{
    // Ordinary characters carry their text and no real key code, as the box inserts the text.
    // "\bx" sends a backspace and then an x.
    for (const QChar c : typed) {
        if (c == QLatin1Char('\b'))
            Key(widget, Qt::Key_Backspace);
        else
            Key(widget, Qt::Key_unknown, QString(c));
    }
}

// Each channel is compared on its own and alpha is ignored. With a tolerance of 12, (120, 100,
// 109) is near (109, 109, 109), as the differences are 11, 9 and 0.
bool Near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of the widget, as painted, has (nearly) the colour: glyphs are antialiased,
// but their stems have pixels of the full text colour.
bool Shows(QWidget* widget, QColor color, int tolerance = 24)
{
    // grab paints the widget at the moment of the call, so a change just made is visible without
    // running the event loop first.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

// Each test gets its own backend, application and forms, with the test form already on screen.
// Members are built in the order backend, application, forms, each taking the one before, and are
// destroyed in reverse.
class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded before the test form but never shown, so it does not take focus or activation
        // from the window under test.
        keeper.EnsureLoaded();
        form.Show();
        ASSERT_NE(Window(), nullptr);
        ASSERT_TRUE(Window()->isVisible());
    }
    void TearDown() override
    {
        // A test may end with a form that refuses to close; the answer is reset first so that
        // Unload succeeds.
        form.onClose = TestForm::OnClose::Unload;
        form.Unload();
    }

    // Looked up afresh on each call. It gives null once the form is unloaded, and a pointer kept
    // from before then is stale.
    QWidget* Window() const { return QtBackend::WindowOf(form); }
    // Null when the control's widget is not a W, so a wrong widget type shows up at the first use.
    template <typename W> W* Widget(const Control& control) const
    {
        return qobject_cast<W*>(QtBackend::WidgetOf(control));
    }

    const QIcon programIcon = ProgramIcon();
    QtBackend backend{programIcon};
    Application app{backend};
    // The program ends when its last form is unloaded; this one stays, so the tests' does not.
    Form keeper{app, {.name = "keeper"}};
    TestForm form{app};
};

// These empty classes give each group of tests its own suite name with the same set-up.
class QtWindow : public QtBackendTest {};
class QtTextBox : public QtBackendTest {};
class QtCheckBox : public QtBackendTest {};
class QtTimer : public QtBackendTest {};
class QtMessageBox : public QtBackendTest {};
class QtModal : public QtBackendTest {};
class QtPopupMenu : public QtBackendTest {};

TEST_F(QtWindow, ShowsEachControlAsItsOwnWidgetAtItsTwipsPosition)
{
    // The pixel figures in these tests hold at 96 dots per inch, where a pixel is 1440 / 96 = 15
    // twips. At another density they would all be wrong, so the test stops here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
    QWidget* window = Window();
    EXPECT_EQ(window->size(), QSize(312, 120));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_EQ(window->windowTitle(), QStringLiteral("测试窗口"));

    QWidget* frame = QtBackend::WidgetOf(form.frame);
    struct Case {
        const Control& control;
        const char* className;
        QWidget* parent;
        QRect pixels;
    };
    // Twips divided by 15: the text box at 1440, 240 sized 1095 by 270 becomes 96, 16 sized 73 by
    // 18. Controls with a container are placed relative to the frame's widget, the others relative
    // to the window.
    const Case cases[] = {
        {form.frame, "QGroupBox", window, {8, 8, 200, 100}},
        {form.label, "QLabel", frame, {8, 16, 80, 17}},
        {form.text, "QLineEdit", frame, {96, 16, 73, 18}},
        {form.check, "QCheckBox", frame, {8, 48, 167, 17}}, // both edges rounded: 8.0 .. 174.7
        {form.button, "QPushButton", window, {216, 16, 81, 25}},
        {form.link, "QLabel", window, {216, 88, 81, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.Name());
        QWidget* widget = QtBackend::WidgetOf(c.control);
        ASSERT_NE(widget, nullptr);
        // className gives the exact name in the meta-object, where a qobject_cast would also
        // accept a subclass.
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        EXPECT_EQ(widget->parentWidget(), c.parent);
        EXPECT_EQ(widget->geometry(), c.pixels);
        EXPECT_TRUE(widget->isVisible());
    }
    EXPECT_EQ(Widget<QGroupBox>(form.frame)->title(), QStringLiteral("内存信息"));
    EXPECT_EQ(Widget<QCheckBox>(form.check)->text(), QStringLiteral("低于时打扫"));
    EXPECT_EQ(Widget<QPushButton>(form.button)->text(), QStringLiteral("打扫内存"));
}

TEST_F(QtWindow, TitleBarFollowsTheDesign)
{
    struct Case {
        bool minButton;
        bool maxButton;
        bool programIcon;
    };
    // The icon is varied along with the buttons, and each flag is compared with its own field, so
    // both presence and absence are checked.
    for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "min " << c.minButton << " max " << c.maxButton);
        TestForm other{app, {.name = "other", .clientWidth = 1500, .clientHeight = 750,
                                  .minButton = c.minButton, .maxButton = c.maxButton,
                                  .programIcon = c.programIcon}};
        // Loading creates the window without showing it, which lets the flags be read while it is
        // still hidden.
        other.EnsureLoaded();
        QWidget* window = QtBackend::WindowOf(other);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible()); // hidden until the form is shown
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minButton);
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maxButton);
        EXPECT_EQ(window->windowIcon().cacheKey() == programIcon.cacheKey(), c.programIcon);
        // 1500 / 15 = 100 and 750 / 15 = 50: the size is that of the client area, without the
        // title bar.
        EXPECT_EQ(window->size(), QSize(100, 50));
        other.Unload();
    }
}

TEST_F(QtWindow, PaintsItsColoursAndChineseTextsAndGreysDisabledControls)
{
    // The box starts empty; without some text there would be no cyan glyphs to look for below.
    form.text.SetText("内存");
    QWidget* window = Window();
    const QPixmap shot = window->grab();
    const QString dir = qEnvironmentVariableIsSet("KESTRUNE_SCREENSHOTS")
                            ? qEnvironmentVariable("KESTRUNE_SCREENSHOTS")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/qt-test-form.png")));

    const QImage image = shot.toImage();
    // The link ends at x 296 and y 104, so this point lies beyond it in the bottom right corner.
    // The next one is below the check box, whose last row is y 72 in window coordinates.
    EXPECT_EQ(image.pixelColor(305, 115), QColor(Qt::black)); // the form's own background
    EXPECT_EQ(image.pixelColor(150, 90), QColor(Qt::black));  // inside the frame
    // The frame's caption sits on its top line, so controls placed just below the caption
    // (16 px down, as the main window's are) clear the line.
    // Its right part is clear of the caption and of the controls.
    const QRect frame = QtBackend::WidgetOf(form.frame)->geometry();
    // Walks down the column at x 187, right of the check box that ends at 182, until a pixel is no
    // longer black. The result is measured from the frame's top; if no line is found it stays -1
    // and fails the first check.
    int line = -1;
    for (int y = frame.top(); y < frame.bottom() && line < 0; ++y)
        if (!Near(image.pixelColor(frame.right() - 20, y), Qt::black, 8))
            line = y - frame.top();
    EXPECT_GE(line, 0);
    EXPECT_LT(line, QtBackend::WidgetOf(form.label)->y());
    struct Case {
        Control& control;
        QColor shown;
    };
    const Case cases[] = {
        {form.frame, Qt::yellow}, // the frame's caption
        {form.label, Qt::cyan},
        {form.text, Qt::cyan},
        {form.check, Qt::yellow},
        {form.link, Qt::green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.Name());
        EXPECT_TRUE(Shows(QtBackend::WidgetOf(c.control), c.shown));
    }
    // A button's face is its back colour (the style shades it a little), its text black.
    QPushButton* button = Widget<QPushButton>(form.button);
    // Sampled near the left edge at half height, away from the centred caption.
    const QImage face = button->grab().toImage();
    EXPECT_TRUE(Near(face.pixelColor(6, face.height() / 2), ButtonFace, 16));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::black));

    // Switched off, a companion control shows grey text and none in its own colour.
    for (const Case& c : cases) {
        if (&c.control == &form.frame || &c.control == &form.link)
            continue;
        SCOPED_TRACE(c.control.Name());
        c.control.SetEnabled(false);
        QWidget* widget = QtBackend::WidgetOf(c.control);
        EXPECT_FALSE(widget->isEnabled());
        // The wide tolerance makes absence strict, the narrow one below makes presence strict.
        // Grey text cannot pass for cyan or yellow here: its green channel is 109 against 255, a
        // difference of 146.
        EXPECT_FALSE(Shows(widget, c.shown, 60));
        EXPECT_TRUE(Shows(widget, GrayText, 12));
        c.control.SetEnabled(true);
        EXPECT_TRUE(Shows(widget, c.shown));
    }
}

TEST_F(QtWindow, FollowsTheFormsCaptionOpacityAndTopmost)
{
    QWidget* window = Window();
    form.SetCaption("新标题");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("新标题"));

    // Opacity counts only while the window is layered; becoming layered makes it transparent.
    app.SetWindowLong(form.hWnd(), GWL_EXSTYLE, WS_EX_LAYERED);
    EXPECT_EQ(window->windowOpacity(), 0.0);
    // 128 / 255 is about 0.502; the margin is one step of the 0 to 255 scale.
    app.SetLayeredWindowAttributes(form.hWnd(), 0, 128, LWA_ALPHA);
    EXPECT_NEAR(window->windowOpacity(), 128 / 255.0, 1 / 255.0);
    // Dropping the layered style makes the window opaque again although the last alpha set was
    // 128.
    app.SetWindowLong(form.hWnd(), GWL_EXSTYLE, 0);
    EXPECT_EQ(window->windowOpacity(), 1.0);

    // Topmost is set first, so the second round proves that the flag is also taken away.
    for (const Hwnd order : {Application::HWND_TOPMOST, Application::HWND_NOTOPMOST}) {
        app.SetWindowPos(form.hWnd(), order, 0, 0, 0, 0, 0);
        const bool topmost = order == Application::HWND_TOPMOST;
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        EXPECT_TRUE(window->isVisible()); // new flags re-create the window; it must come back
    }

    form.Hide();
    EXPECT_FALSE(window->isVisible());
    form.Show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
}

// Goes both ways: a change to a control must reach its widget, and input on a widget must reach
// the control's handler.
TEST_F(QtWindow, ControlsFollowTheirControlAndHandTheUserBack)
{
    form.label.SetCaption("可用内存:");
    EXPECT_EQ(Widget<QLabel>(form.label)->text(), QStringLiteral("可用内存:"));
    form.text.SetText("12");
    EXPECT_EQ(Widget<QLineEdit>(form.text)->text(), QStringLiteral("12"));
    form.link.SetVisible(false);
    EXPECT_TRUE(QtBackend::WidgetOf(form.link)->isHidden());
    form.link.SetVisible(true);

    QLabel* link = Widget<QLabel>(form.link);
    // Both are QLabel widgets; the hand cursor is expected on the one that has a click handler.
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(Widget<QLabel>(form.label)->cursor().shape(), Qt::PointingHandCursor);
    Click(link);
    EXPECT_EQ(form.linkClicks, 1);
    Click(link, {link->width() + 5, 3}); // released outside the link: no click
    EXPECT_EQ(form.linkClicks, 1);

    QPushButton* button = Widget<QPushButton>(form.button);
    Click(button);
    EXPECT_EQ(form.buttonClicks, 1);
    form.button.SetEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    // The event is sent directly to the disabled button, so it is the button itself that must
    // ignore it and leave the count at 1.
    Click(button);
    EXPECT_EQ(form.buttonClicks, 1);
}

TEST_F(QtWindow, TabOrderFollowsTabIndexAndSkipsLabelsAndFrames)
{
    QWidget* window = Window();
    const Control* noFocus[] = {&form.frame, &form.label, &form.link};
    for (const Control* control : noFocus)
        EXPECT_EQ(QtBackend::WidgetOf(*control)->focusPolicy(), Qt::NoFocus) << control->Name();

    window->activateWindow();
    // There is no focus widget until the window is active, and activation arrives as an event, so
    // it has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }));
    // Tab indexes: check 1, button 2, text 3, declared in another order.
    const std::vector<QWidget*> expected = {QtBackend::WidgetOf(form.check), QtBackend::WidgetOf(form.button),
                                            QtBackend::WidgetOf(form.text), QtBackend::WidgetOf(form.check)};
    // The first entry is the widget that has focus on activation, before a key is sent. Three tabs
    // then go to the button, the text box and back round to the check box.
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (int i = 1; i < 4; ++i) {
        // The focus widget is asked for again each time, as the key before has moved the focus.
        Key(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, expected);

    form.text.SetFocus();
    EXPECT_EQ(QApplication::focusWidget(), QtBackend::WidgetOf(form.text));
}

TEST_F(QtWindow, CloseBoxAsksTheForm)
{
    struct Case {
        TestForm::OnClose onClose;
        bool windowCloses;
        bool loaded;
        bool visible;
    };
    // Unload stands last because it destroys the window the other cases use. close returns true
    // for HideAndCancel as well: the window went away although the form is still loaded.
    const Case cases[] = {
        {TestForm::OnClose::Cancel, false, true, true},
        {TestForm::OnClose::HideAndCancel, true, true, false},
        // The form is unloaded, and its window destroyed, inside the window's own close event.
        {TestForm::OnClose::Unload, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.onClose));
        // Brings the window back after a case that hid it, so each case starts visible.
        form.Show();
        form.onClose = c.onClose;
        form.unloads = 0;
        // Becomes null by itself when the widget is destroyed, which is how the end of the window
        // is observed.
        QPointer<QWidget> window = Window();
        EXPECT_EQ(window->close(), c.windowCloses);
        EXPECT_EQ(form.unloads, 1);
        EXPECT_EQ(form.IsLoaded(), c.loaded);
        EXPECT_EQ(form.Visible(), c.visible);
        // Even after an unload the widget must still exist here, since its own close event has
        // only just returned; its deletion is deferred.
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(window->isVisible(), c.visible);
        if (!c.loaded) {
            EXPECT_EQ(Window(), nullptr);
            // No event loop runs at this point, so the deferred deletion has to be delivered
            // explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
        }
    }
}

TEST_F(QtTextBox, MaximumLengthLimitsTypingNotCode)
{
    struct Case {
        const char* codeText;
        QString typed;
        const char* expected;
    };
    // The limit is 2. For "12345" with "\bx" the backspace leaves four characters, still over the
    // limit, so the x is refused and "1234" remains. Three backspaces leave "12", which is exactly
    // full, so x, y and z are refused too.
    const Case cases[] = {
        {"", QStringLiteral("abc"), "ab"},
        {"a", QStringLiteral("bc"), "ab"},
        {"", QStringLiteral("内存信息"), "内存"},
        // Code's longer text stays; typing can never make it longer than it is.
        {"12345", QStringLiteral("x"), "12345"},
        {"12345", QStringLiteral("\bx"), "1234"},
        {"12345", QStringLiteral("\b\b\bxyz"), "12"}, // shortened, the box is back to its limit
    };
    QLineEdit* edit = Widget<QLineEdit>(form.text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeText + std::string(" + ") + c.typed.toStdString());
        form.text.SetText(c.codeText);
        EXPECT_EQ(edit->text().toStdString(), c.codeText);
        // Text set from code leaves the cursor at the start, where a backspace would have nothing
        // to delete.
        edit->end(false); // the user types at the end
        Type(edit, c.typed);
        EXPECT_EQ(form.text.Text(), c.expected);
        EXPECT_EQ(edit->text().toStdString(), c.expected);
    }
    form.text.SetText("a text wider than its box");
    EXPECT_EQ(edit->cursorPosition(), 0) << "text from code shows from its start";
}

TEST_F(QtCheckBox, ClickRunsTheHandlerOnceAndTheBoxShowsTheValue)
{
    enum class Input { Mouse, Space, Code };
    struct Case {
        const char* name;
        Input input;
        bool enabled;
        bool refuse; // the handler sets the value back
        bool value;
        int handlerRuns;
    };
    const Case cases[] = {
        {"mouse", Input::Mouse, true, false, true, 1},
        {"space bar", Input::Space, true, false, true, 1},
        {"code", Input::Code, true, false, true, 1},
        {"refused", Input::Mouse, true, true, false, 2}, // once for the click, once for setting it back
        {"disabled", Input::Mouse, false, false, false, 0},
    };
    QCheckBox* box = Widget<QCheckBox>(form.check);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the value from code runs the handler as well, so the refusal is switched off
        // during the reset and the counter is cleared after it.
        form.refuseCheck = false;
        form.check.SetValue(false);
        form.check.SetEnabled(c.enabled);
        form.refuseCheck = c.refuse;
        form.checkClicks = 0;
        switch (c.input) {
        case Input::Mouse:
            // Six pixels from the left edge is within the tick box itself, at half the widget's
            // height.
            Click(box, {6, box->height() / 2});
            break;
        case Input::Space:
            // A check box toggles when the space bar is released, so the release that Key sends is
            // needed as well as the press.
            Key(box, Qt::Key_Space, QStringLiteral(" "));
            break;
        case Input::Code:
            form.check.SetValue(true);
            break;
        }
        EXPECT_EQ(form.checkClicks, c.handlerRuns);
        EXPECT_EQ(form.check.Value(), c.value);
        EXPECT_EQ(box->isChecked(), c.value);
    }
    form.check.SetEnabled(true);
}

TEST_F(QtTimer, TicksAndCoalescesTheTicksABusyHandlerMissed)
{
    int ticks = 0;
    int ticksAfterBusy = 0;
    QElapsedTimer sinceBusy;
    // The third tick blocks the event loop for 500 ms and starts the clock afterwards. Later ticks
    // are counted separately, so a burst of overdue ones would show in ticksAfterBusy.
    form.onTick = [&] {
        ++ticks;
        if (ticks == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // 50 intervals
            sinceBusy.start();
        } else if (sinceBusy.isValid()) {
            ++ticksAfterBusy;
        }
    };
    form.timer.SetEnabled(true);
    // isValid is asked first, as the elapsed time of a clock that was never started is undefined.
    ASSERT_TRUE(WaitUntil([&] { return sinceBusy.isValid() && sinceBusy.elapsed() >= 100; }));
    form.timer.SetEnabled(false);
    // About ten ticks in the 100 ms after it; the 50 missed ones would be many more.
    EXPECT_GE(ticksAfterBusy, 1);
    // 100 ms at 10 ms per tick is about 10. The upper bound leaves room for jitter yet stays well
    // below the 50 missed ticks; the lower bound of 1 tolerates a slow machine.
    EXPECT_LE(ticksAfterBusy, 25);

    const int stopped = ticks;
    // The condition never holds, so this simply runs the event loop for 50 ms, five intervals in
    // which a timer still running would have ticked.
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(QtMessageBox, AnswersAsTheUserDoes)
{
    enum class Answer { Escape, ClickOk, CloseButton, Quit };
    struct Case {
        const char* name;
        int style;
        Answer answer;
        int expected;
        QMessageBox::Icon icon;
    };
    // With a single OK button there is no cancel to report, so Esc and a quit both answer vbOK
    // there; with two buttons they answer vbCancel.
    const Case cases[] = {
        {"Esc", vbOKCancel | vbInformation, Answer::Escape, vbCancel, QMessageBox::Information},
        {"OK", vbOKCancel | 32, Answer::ClickOk, vbOK, QMessageBox::Question},
        {"Esc, OK only", vbOKOnly | vbCritical, Answer::Escape, vbOK, QMessageBox::Critical},
        {"close button", vbOKCancel | 48, Answer::CloseButton, vbCancel, QMessageBox::Warning},
        {"quit", vbOKCancel, Answer::Quit, vbCancel, QMessageBox::NoIcon},
        {"quit, OK only", vbOKOnly, Answer::Quit, vbOK, QMessageBox::NoIcon},
    };
    int ticks = 0;
    form.onTick = [&] { ++ticks; };
    form.timer.SetEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the two ticks awaited below must come while this box is open.
        ticks = 0;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        qsizetype buttons = 0;
        WhenReady answer(
            // The program's timers keep ticking while the box waits.
            [&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && ticks >= 2; },
            [&] {
                // The box's properties are copied out while it is open and compared after MsgBox
                // has returned.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                text = box->text();
                icon = box->icon();
                buttons = box->buttons().size();
                EXPECT_EQ(box->parentWidget(), nullptr);
                switch (c.answer) {
                case Answer::Escape:
                    Key(box, Qt::Key_Escape);
                    break;
                case Answer::ClickOk:
                    Click(box->button(QMessageBox::Ok));
                    break;
                case Answer::CloseButton:
                    box->close();
                    break;
                case Answer::Quit:
                    backend.Quit(0);
                    break;
                }
            });
        // Blocks in a nested loop until the prepared answer closes the box. The line break given
        // as "\r\n" must reach the box as a plain "\n".
        const int result = app.MsgBox("第一行\r\n第二行", c.style, "标题");
        ASSERT_TRUE(answer.Acted());
        // Quit leaves the application in a state where nested loops return at once, so it is
        // cleared before the next box is opened.
        if (c.answer == Answer::Quit)
            ResetQuit();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(text, QStringLiteral("第一行\n第二行"));
        EXPECT_EQ(icon, c.icon);
        // The low four bits select the buttons and the rest the icon: 48 is 0x30, so masking
        // vbOKCancel | 48 leaves vbOKCancel and two buttons.
        EXPECT_EQ(buttons, (c.style & 0x0F) == vbOKCancel ? 2 : 1);
    }
}

TEST_F(QtModal, RunModalReturnsOnceTheFormIsHiddenOrGone)
{
    enum class End { Hide, CloseBox, Quit };
    const End ends[] = {End::Hide, End::CloseBox, End::Quit};
    for (const End end : ends) {
        SCOPED_TRACE(static_cast<int>(end));
        // Showing loads the form again if the case before unloaded it, so that a window exists.
        // Hiding it then leaves it to ShowModal to bring it up.
        form.Show();
        form.Hide();
        QPointer<QWidget> window = Window();
        bool modal = false;
        WhenReady act([&] { return QApplication::activeModalWidget() == window; },
                      [&] {
                          // Recorded inside the loop, because the window no longer has this state
                          // when ShowModal returns.
                          modal = window->isVisible() && window->windowModality() == Qt::ApplicationModal;
                          switch (end) {
                          case End::Hide:
                              form.Hide();
                              break;
                          case End::CloseBox:
                              window->close(); // the form unloads
                              break;
                          case End::Quit:
                              backend.Quit(0);
                              break;
                          }
                      });
        form.ShowModal();
        ASSERT_TRUE(act.Acted());
        if (end == End::Quit)
            ResetQuit();
        EXPECT_TRUE(modal);
        EXPECT_FALSE(form.IsModal());
        // Hiding and quitting end the modal loop but keep the form loaded; the close box unloads
        // it.
        EXPECT_EQ(form.IsLoaded(), end != End::CloseBox);
        if (end != End::Quit) {
            EXPECT_FALSE(form.Visible());
        }
    }
}

TEST_F(QtPopupMenu, ReturnsTheEntryChosenWithTheKeyboard)
{
    struct Case {
        const char* name;
        std::vector<int> keys;
        MenuEntry* expected;
    };
    // In the second case Right opens the submenu with its first entry, physical, selected, so one
    // Down reaches available.
    const Case cases[] = {
        // Down lands on the submenu, then passes the separator and the disabled entry.
        {"entry", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, &form.clean},
        {"submenu entry", {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, &form.available},
        {"none", {Qt::Key_Escape}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        WhenReady choose([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                         [&] {
                             const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                             for (const QAction* action : menu->actions()) {
                                 // Each entry is written as its text, with " >" for a submenu and
                                 // " (off)" when disabled, so one list comparison covers order,
                                 // kind and state.
                                 shown << (action->isSeparator() ? QStringLiteral("-") : action->text()) +
                                              (action->menu() != nullptr ? QStringLiteral(" >") : QString()) +
                                              (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
                             }
                             // The active popup is asked for before each key, because Right opens
                             // a submenu that then has to receive the following keys.
                             for (const int key : c.keys)
                                 Key(QApplication::activePopupWidget(), key);
                         });
        // Blocks until an entry is chosen or the menu is dismissed; dismissal gives null.
        EXPECT_EQ(backend.PopupMenu(form, form.popup), c.expected);
        ASSERT_TRUE(choose.Acted());
        EXPECT_EQ(shown, (QStringList{QStringLiteral("内存信息 >"), QStringLiteral("-"),
                                      QStringLiteral("不可用 (off)"), QStringLiteral("立即打扫内存")}));
    }
}

// The entries are changed while the menu is on screen. The texts are read back in the same
// callback, so each change has to reach the open menu at once, not at the next opening.
TEST_F(QtPopupMenu, AnOpenMenuFollowsItsEntries)
{
    QStringList texts;
    bool offEnabled = false;
    WhenReady update([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                     [&] {
                         form.info.SetCaption("内存信息 (2)");
                         form.clean.SetCaption("打扫 50%");
                         form.off.SetEnabled(true);
                         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                         for (const QAction* action : menu->actions()) {
                             if (!action->isSeparator())
                                 texts << action->text();
                             // Recognised by its caption, which is the one text here that was not
                             // changed.
                             if (action->text() == QStringLiteral("不可用"))
                                 offEnabled = action->isEnabled();
                         }
                         // Closes the menu without a choice, which ends the blocking call below
                         // with null.
                         Key(menu, Qt::Key_Escape);
                     });
    EXPECT_EQ(backend.PopupMenu(form, form.popup), nullptr);
    ASSERT_TRUE(update.Acted());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("内存信息 (2)"), QStringLiteral("不可用"),
                                  QStringLiteral("打扫 50%")}));
    EXPECT_TRUE(offEnabled);
}

} // namespace
