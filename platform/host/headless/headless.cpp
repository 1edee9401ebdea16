/*
 * Plays a list of script commands as input events for the device. Each waitEvent call first drains
 * the events the ScriptPlayer already holds, then checks for a stop signal or another instance's
 * wake knock, and only then turns the next command into player input or a file write. next_
 * indexes the next command to start and playing_ the one whose events the player holds. menuStep_
 * and idleLeftMs_ carry a menu path or an idle wait across calls. A failure records its message
 * and moves next_ to the end, so no later command runs; tourScript builds the fixed command list
 * the tour plays.
 */
#include "headless/headless.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

#include "core/device.h"
#include "common/strings.h"
#include "core/trace.h"
#include "signals.h"
#include "snapshot.h"
#include "watch.h"

namespace khost {

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<ScriptCommand> script, Source source)
    : script_(std::move(script)), source_(source) {}

HeadlessFrontEnd::Ready HeadlessFrontEnd::waitReady(int timeoutMs) const {
    pollfd p[2] = {{stopDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A signal cuts the wait short; the caller waits again for what is left.
    if (poll(p, 2, timeoutMs) <= 0) return Ready::None;
    // Stop is checked before Wake, so a stop signal wins when both are readable in the same poll.
    if (p[0].revents & POLLIN) return Ready::Stop;
    if (p[1].revents & POLLIN) return Ready::Wake;
    return Ready::None;
}

std::string HeadlessFrontEnd::where(const ScriptCommand& c) const {
    return source_ == Source::Tour ? "tour" : "script:" + std::to_string(c.line);
}

bool HeadlessFrontEnd::fail(const ScriptCommand& c, const std::string& what) {
    failure_ = where(c) + ": " + what;
    // Moving next_ past the end stops every later command and makes firstUnrun and notRun return
    // empty.
    next_ = script_.size();
    return false;
}

std::string HeadlessFrontEnd::firstUnrun() const {
    if (next_ >= script_.size()) return {};
    if (source_ == Source::Script) return where(script_[next_]);
    // The tour has no lines to point at: name the step itself.
    const ScriptCommand& c = script_[next_];
    std::string step;
    switch (c.kind) {
        case ScriptCommand::Kind::Menu:
            step = "menu";
            for (std::size_t i = 0; i < c.menuPath.size(); ++i)
                step.append(i ? "/" : " ").append(kdev::toUtf8(c.menuPath[i]));
            break;
        case ScriptCommand::Kind::Screenshot:
            step = "screenshot " + c.file;
            break;
        case ScriptCommand::Kind::Key:
            // The tour's only Key command is the Return after About, so the step is named by that
            // key rather than from c.key.
            step = "key Return";
            break;
        default:
            // Other kinds, which tourScript does not make, fall back to the numbered step.
            step = "step " + std::to_string(c.line);
            break;
    }
    return "tour step '" + kdev::printable(step) + "'";
}

std::string HeadlessFrontEnd::notRun() const {
    const std::string first = firstUnrun();
    if (first.empty()) return {};
    // Example: the tour has 12 commands; stopped at next_ 11 only the final Exit is left, so that
    // one step 'was not run'; at next_ 10 the message names the step and the steps after it.
    if (source_ == Source::Tour && next_ + 1 == script_.size()) return first + " was not run";
    return first + " and the " + (source_ == Source::Tour ? "steps" : "lines") +
           " after it were not run";
}

bool HeadlessFrontEnd::waitEvent(kdev::InputEvent& event) {
    for (;;) {
        // Events the player already holds go out first, one per call, before any new command is
        // started.
        if (!player_.empty()) {
            // playing_ names the command that queued these events, so a failure points at that
            // line even though next_ has already moved on.
            if (!device_) return fail(script_[playing_], "there is no device");
            if (player_.next(*device_, event)) return true;
            if (!player_.failure().empty()) return fail(script_[playing_], player_.failure());
        }
        // waitReady(0) only looks, so a pending stop or knock is seen between commands without
        // delaying the script.
        const Ready ready = waitReady(0);
        if (ready == Ready::Stop) return false;  // a stop signal ends the input here
        if (ready == Ready::Wake) {
            event = kdev::InputEvent::wakeUp();
            return true;
        }
        // With every command run, or after a failure, the input ends.
        if (next_ >= script_.size()) return false;

        const ScriptCommand& c = script_[next_];
        playing_ = next_;
        switch (c.kind) {
            case ScriptCommand::Kind::Tap:
                player_.tap(c.x, c.y);
                ++next_;
                break;
            case ScriptCommand::Kind::Down:
                player_.push(kdev::InputEvent::stylusDown(c.x, c.y));
                ++next_;
                break;
            case ScriptCommand::Kind::Move:
                player_.push(kdev::InputEvent::stylusMove(c.x, c.y));
                ++next_;
                break;
            case ScriptCommand::Kind::Up:
                player_.push(kdev::InputEvent::stylusUp(c.x, c.y));
                ++next_;
                break;
            case ScriptCommand::Kind::Key:
                player_.key(c.key, c.shift);
                ++next_;
                break;
            case ScriptCommand::Kind::Menu:
                // One tap per step, each placed where the item is on the screen at that moment.
                // The first step is a button on the command bar, the others items of the menu.
                player_.tapOn(c.menuPath[menuStep_], menuStep_ == 0 ? "button" : "menu item");
                // A path such as Tools/Lines takes two calls: menuStep_ 0 taps the Tools button, 1
                // taps the Lines item, then resets to 0 and advances next_.
                if (++menuStep_ == c.menuPath.size()) {
                    menuStep_ = 0;
                    ++next_;
                }
                break;
            case ScriptCommand::Kind::Command:
                player_.command(c.id);
                ++next_;
                break;
            case ScriptCommand::Kind::Screenshot:
            case ScriptCommand::Kind::Dump: {
                std::string error;
                // Without an attached device ok is false and error stays empty, which is reported
                // as 'no screen'.
                const bool ok = device_ && (c.kind == ScriptCommand::Kind::Screenshot
                                                ? writePng(c.file, device_->screen(), &error)
                                                : writeDump(c.file, device_->screen(), &error));
                if (!ok) return fail(c, error.empty() ? "no screen" : kdev::printable(error));
                ++next_;
                break;
            }
            case ScriptCommand::Kind::Idle: {
                // Other instances may knock while we wait.
                if (idleLeftMs_ < 0) {
                    // idleLeftMs_ of -1 marks a fresh Idle, so the full time is set and the watch
                    // advanced once, even when the wait is resumed over several calls.
                    idleLeftMs_ = c.milliseconds;
                    // The recording's clock waits as long, whatever the wall clock does.
                    if (watch_) watch_->advance(c.milliseconds * 1000000LL);
                }
                const auto start = std::chrono::steady_clock::now();
                const Ready ready = waitReady(static_cast<int>(idleLeftMs_));
                const long spent =
                    static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
                // Time spent is subtracted and floored at 0: an Idle of 500 ms woken after 120 ms
                // keeps 380 ms for the next call.
                idleLeftMs_ = std::max(0L, idleLeftMs_ - spent);
                if (ready == Ready::Stop) return false;
                // A knock during the wait is passed on as a wake-up event; next_ has not moved, so
                // the next call resumes the remaining wait.
                if (ready == Ready::Wake && idleLeftMs_ > 0) {
                    event = kdev::InputEvent::wakeUp();
                    return true;
                }
                if (idleLeftMs_ > 0) break;  // cut short by a signal: wait for the rest
                idleLeftMs_ = -1;
                ++next_;
                break;
            }
            case ScriptCommand::Kind::Close:
                player_.close();
                ++next_;
                break;
        }
    }
}

std::vector<ScriptCommand> tourScript(const std::string& folder) {
    struct Stop {
        const char16_t* item;
        const char* name;
    };
    // Each stop adds a menu tap through Tools and a numbered screenshot; About alone is also
    // followed by a Return key press.
    static const Stop stops[] = {
        {u"BitBlt", "bitblt"},   {u"Lines", "lines"},
        {u"Circles", "circles"}, {u"Clear Screen", "clear-screen"},
        {u"About", "about"},
    };
    std::vector<ScriptCommand> script;
    int n = 1;
    for (const Stop& stop : stops) {
        ScriptCommand menu;
        menu.kind = ScriptCommand::Kind::Menu;
        menu.menuPath = {u"Tools", stop.item};
        script.push_back(menu);
        ScriptCommand shot;
        shot.kind = ScriptCommand::Kind::Screenshot;
        char number[16];
        // %02d numbers the shots 01 to 05 in stop order, so with folder 'out' the second is
        // out/02-lines.png.
        std::snprintf(number, sizeof number, "%02d", n++);
        shot.file = folder + "/" + number + "-" + stop.name + ".png";
        script.push_back(shot);
        if (std::u16string_view(stop.item) == u"About") {
            ScriptCommand ok;
            ok.kind = ScriptCommand::Kind::Key;
            ok.key = kdev::Key::Return;
            script.push_back(ok);
        }
    }
    ScriptCommand exit;
    exit.kind = ScriptCommand::Kind::Menu;
    exit.menuPath = {u"Tools", u"Exit"};
    script.push_back(exit);
    int line = 1;
    // Numbers are given after building, 1 to 12, so each command has a number for the default step
    // name in firstUnrun.
    for (ScriptCommand& c : script) c.line = line++;
    return script;
}

}  // namespace khost
