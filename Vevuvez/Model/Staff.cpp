// Staff sign-in on the desktop: who is signed in, signing in and out, the staff accounts, the
// administrator recovery code and its printed page.

#include <chrono>
#include <thread>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Printing/PagePrinter.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

// The recovery page escapes only these two, ampersands first.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

bool AppModel::needsSignIn() const { return loginsEnabled.peek() && !currentStaff.peek(); }

bool AppModel::mayManageStaff() const {
    if (!loginsEnabled.peek()) return true;
    const auto& staff = currentStaff.peek();
    return staff && staff->isAdministrator();
}

void AppModel::logStaffActivity(const std::string& action, const std::string& detail) {
    // Over a server in turn behind the action it notes; there a line that isn't written says
    // nothing (the action stands), as the sign-in's always did.
    readAtDesk([action, detail, member = currentStaff.peek(), at = now(),
                quiet = deskWorksInBackground()](LibraryStore& on) -> DeskApply {
        try {
            on.logActivity(action, detail, member, at);
        } catch (const std::exception&) {
            if (!quiet) throw;
        }
        return {};
    });
}

bool AppModel::waitToSignInAgain(const SignInBusy& busy, Observed<std::string>& message,
                                 std::function<void(AppModel&)> again) {
    if (busySignIns_ >= busySignInRetries) return false;
    ++busySignIns_;
    message = tr("The server is busy signing others in. Waiting to try again…");
    std::weak_ptr<AppModel*> weak = self_;
    const uint64_t round = signInRound_;
    const auto wait = std::chrono::seconds(busy.retryAfter());
    ui::runInBackground([wait] { std::this_thread::sleep_for(wait); },
                        [weak, round, again = std::move(again)] {
                            auto model = weak.lock();
                            if (model && (*model)->signInRound_ == round) again(**model);
                        });
    return true;
}

void AppModel::sayItWaits(uint64_t AppModel::*out, uint64_t attempt, Observed<std::string> AppModel::*message) {
    std::weak_ptr<AppModel*> weak = self_;
    ui::after(deskPatience, [weak, out, attempt, message] {
        auto model = weak.lock();
        if (model && (**model).*out == attempt) (**model).*message = tr("Waiting for the server…");
    });
}

void AppModel::signIn() {
    ++signInRound_;
    busySignIns_ = 0;
    trySigningIn(loginUsername.peek(), loginPassword.peek());
}

void AppModel::trySigningIn(const std::string& user, const std::string& password) {
    if (!store) return;
    if (libraryBeingChecked && !store->isRemote()) {
        signInAfterCheck_ = SignInAfterCheck{signInRound_, user, password};
        loginMessage = tr("Checking the library file. You are signed in as soon as it ends…");
        return;
    }
    if (deskWorksInBackground()) {
        signInInBackground(user, password);
        return;
    }
    StaffMember member;
    try {
        member = store->signIn(user, password, now());
    } catch (...) {
        signInFailed(std::current_exception(), user, password);
        return;
    }
    signedIn(member);
}

void AppModel::signInInBackground(const std::string& user, const std::string& password) {
    // A connection of the sign-in's own: the desk's worker may be using the desk's.
    std::shared_ptr<DeskConnection> connection;
    workerConnection(connection);
    const uint64_t attempt = ++signInsStarted_;
    signInOut_ = attempt;
    std::weak_ptr<AppModel*> weak = self_;
    sayItWaits(&AppModel::signInOut_, attempt, &AppModel::loginMessage);
    struct Answer {
        std::optional<StaffMember> member;
        std::exception_ptr failure;
    };
    ui::runInBackground<Answer>(
        [connection, user, password, at = now()]() -> Answer {
            try {
                return {connection->store->signIn(user, password, at), nullptr};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        },
        [weak, connection, attempt, round = signInRound_, asked = store, user, password](Answer answer) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            if (m.signInOut_ == attempt) m.signInOut_ = 0;
            // A sign-in pressed again, or another library opened meanwhile, drops this answer.
            if (m.signInRound_ != round || m.store != asked || !m.serverBackend) return;
            if (!answer.member) {
                m.signInFailed(answer.failure, user, password);
                return;
            }
            m.serverBackend->setToken(connection->backend->token());
            m.store->useRemoteCache(connection->store->remoteCache());
            m.signedIn(*answer.member);
        });
}

void AppModel::signInFailed(std::exception_ptr failure, const std::string& user, const std::string& password) {
    try {
        std::rethrow_exception(failure);
    } catch (const SignInBusy& busy) {
        // Only on the same library: another one opened meanwhile is no place to sign in to.
        if (waitToSignInAgain(busy, loginMessage, [asked = store, user, password](AppModel& m) {
                if (m.store == asked) m.trySigningIn(user, password);
            }))
            return;
        loginPassword = std::string();
        loginMessage = describe(busy);
    } catch (const std::exception& error) {
        loginPassword = std::string();
        loginMessage = describe(error);
    }
}

void AppModel::signedIn(const StaffMember& member) {
    currentStaff = member;
    const bool inBackground = deskWorksInBackground();
    if (inBackground)
        store->setUndoActor(member.id);
    else
        reloadUndoItems();
    loginPassword = std::string();
    loginUsername = std::string();
    loginMessage = std::string();
    navigationHistory.set({});
    go(Section::desk);
    // The first scan of the session lands where it goes: the Book field while a pupil is still
    // chosen (the sign-in a restarted server asked for), else the Student field.
    const bool toBook = deskStudent.peek().has_value() && deskMode.peek() == DeskMode::checkOut;
    deskStudentFocused = !toBook;
    deskBookFocused = toBook;
    // What this person may see can differ from the last one's.
    if (inBackground) {
        // Over a server, on the desk's worker behind the scans that waited for this sign-in.
        logStaffActivity(tr("Signed in"), "");
        reloadFromServer();
    } else {
        reloadEveryList();
        logStaffActivity(tr("Signed in"), "");
        reloadStaff();
    }
    // Scans that waited for a sign-in go on.
    startDeskWork();
}

void AppModel::signOut() {
    if (deskWorksInBackground()) {
        // Sent from a worker with the sign-in of the moment; the desk's own jobs wait for the next one.
        std::shared_ptr<DeskConnection> connection;
        workerConnection(connection);
        ui::runInBackground(
            [connection, member = currentStaff.peek(), action = tr("Signed out"), at = now()] {
                try {
                    connection->store->logActivity(action, "", member, at);
                } catch (const std::exception&) {
                    // The activity log misses a line; the sign-out stands.
                }
            },
            [] {});
    } else {
        logStaffActivity(tr("Signed out"), "");
    }
    currentStaff = std::nullopt;
    reloadUndoItems();
    loginMessage = std::string();
    navigationHistory.set({});
    clearDeskStudent();
    clearSuggestions();
}

void AppModel::reloadStaff() {
    if (!store) return;
    loginsEnabled = store->loginsEnabled();
    readAtDesk([this](LibraryStore& on) -> DeskApply {
        std::optional<std::vector<StaffMember>> members;
        try {
            members = on.staffMembers();
        } catch (const std::exception&) {
            members = std::nullopt;
        }
        return [this, members, activity = readOrEmpty([&] { return on.recentActivity(activityShown); })] {
            applyStaff(members, activity);
        };
    });
}

void AppModel::applyStaff(const std::optional<std::vector<StaffMember>>& members, std::vector<ActivityEntry> activity) {
    staffList = members.value_or(std::vector<StaffMember>{});
    activityLog = std::move(activity);
    const auto& signedIn = currentStaff.peek();
    // A list that couldn't be read says nothing of the account: nobody is signed out for it.
    if (!signedIn || !members) return;
    const StaffMember* fresh = nullptr;
    for (const StaffMember& member : staffList.peek())
        if (member.id == signedIn->id) {
            fresh = &member;
            break;
        }
    if (!fresh || fresh->disabled) {
        // Deleted or disabled elsewhere: the shell asks for a sign-in, without a word.
        currentStaff = std::nullopt;
        reloadUndoItems();
    } else if (!(*fresh == *signedIn)) {
        currentStaff = *fresh;
        reloadUndoItems();
    }
}

void AppModel::addStaffAccount() {
    if (!store) return;
    if (newStaffPassword.peek() != newStaffPasswordAgain.peek()) {
        staffMessage = tr("The two passwords don't match.");
        return;
    }
    // One account at a time: a second press while the server answers the first sends nothing.
    if (staffAddOut.lock() == store) return;
    const bool loginsWereOn = store->loginsEnabled();
    // With logins on only an administrator adds accounts, as with every other account action.
    if (loginsWereOn && !mayManageStaff()) return;
    const StaffRole role = loginsWereOn ? newStaffRole.peek() : StaffRole::admin;
    staffAddOut = store;
    storeWork(
        [this, loginsWereOn, role, username = newStaffUsername.peek(), name = newStaffName.peek(),
         password = newStaffPassword.peek(), at = now()](LibraryStore& on) -> DeskApply {
            StaffMember added = on.addStaff(username, name, password, role, at);
            return [this, added, loginsWereOn] {
                staffAddOut.reset();
                staffAccountAdded(added, loginsWereOn);
            };
        },
        [this](const std::exception& error) {
            staffAddOut.reset();
            staffMessage = describe(error);
        });
}

void AppModel::staffAccountAdded(const StaffMember& added, bool loginsWereOn) {
    newStaffUsername = std::string();
    newStaffName = std::string();
    newStaffPassword = std::string();
    newStaffPasswordAgain = std::string();
    if (loginsWereOn) {
        staffMessage = tr("Added %@.", {added.displayName});
        logStaffActivity("Added an account", added.displayName);
    } else {
        currentStaff = added;
        reloadUndoItems();
        staffMessage = tr("Logins are now on. From now on Vevuvez asks for a user name and password.");
        // Sharing needs logins, so a switch left on can take effect now.
        applySharing(false);
        try {
            recoveryCodeShown = store->makeRecoveryCode();
        } catch (const std::exception&) {
            recoveryCodeShown = std::nullopt;
        }
        logStaffActivity("Switched logins on", added.displayName);
    }
    reloadStaff();
}

void AppModel::setStaffPassword(const StaffMember& member) {
    if (!store || !mayManageStaff()) return;
    if (resetPassword.peek() != resetPasswordAgain.peek()) {
        staffMessage = tr("The two passwords don't match.");
        return;
    }
    storeWork(
        [this, member, password = resetPassword.peek()](LibraryStore& on) -> DeskApply {
            on.setStaffPassword(member.id, password);
            return [this, member] {
                resetPassword = std::string();
                resetPasswordAgain = std::string();
                resetTarget = std::nullopt;
                staffMessage = tr("Password changed for %@.", {member.displayName});
                logStaffActivity("Changed a password", member.displayName);
            };
        },
        [this](const std::exception& error) { staffMessage = describe(error); });
}

void AppModel::changeStaffAccount(std::function<void(LibraryStore&)> change, std::function<void()> logged) {
    // The accounts are read again whether or not it went.
    storeWork(
        [this, change = std::move(change), logged = std::move(logged)](LibraryStore& on) -> DeskApply {
            change(on);
            return [this, logged] {
                logged();
                staffMessage = std::string();
                reloadStaff();
            };
        },
        [this](const std::exception& error) {
            staffMessage = describe(error);
            reloadStaff();
        });
}

void AppModel::setStaffRole(const StaffMember& member, StaffRole role) {
    if (!store || !mayManageStaff()) return;
    changeStaffAccount(
        [id = member.id, role](LibraryStore& on) { on.setStaffRole(id, role); },
        [this, member, role] { logStaffActivity("Changed a role", member.displayName + " → " + title(role)); });
}

void AppModel::setStaffDisabled(const StaffMember& member, bool disabled) {
    if (!store || !mayManageStaff()) return;
    changeStaffAccount([id = member.id, disabled](LibraryStore& on) { on.setStaffDisabled(id, disabled); },
                       [this, member, disabled] {
                           logStaffActivity(disabled ? "Disabled an account" : "Enabled an account",
                                            member.displayName);
                       });
}

void AppModel::makeRecoveryCode() {
    if (!mayManageStaff()) return;
    // Codes are made on the computer that keeps the library.
    if (!store || store->isRemote()) return;
    std::string code;
    try {
        code = store->makeRecoveryCode();
    } catch (const std::exception& error) {
        staffMessage = describe(error);
        return;
    }
    recoveryCodeShown = code;
    logStaffActivity("Made a new recovery code", "");
    staffMessage = std::string();
}

std::string AppModel::recoveryCodeHTML(const std::string& code) const {
    const std::string& school = settings.peek().schoolName;
    return "<html><body style=\"font-family: -apple-system, Segoe UI, sans-serif; padding: 40px\">\n"
           "<h2>" +
           escaped(tr("Vevuvez administrator recovery code")) + "</h2><p>" +
           escaped(school.empty() ? "Vevuvez" : school) +
           "</p>\n"
           "<p style=\"font-size: 28px; letter-spacing: 3px; font-family: Menlo, Consolas, monospace\">" +
           escaped(code) +
           "</p>\n"
           "<p>" +
           escaped(
               tr("Keep this somewhere safe. If every administrator password is forgotten, choose Forgot password? "
                  "on the sign-in screen and enter this code to set a new one. Anyone who has it can do the same.")) +
           "</p>\n"
           "</body></html>";
}

void AppModel::recoveryCodePage() {
    const auto& code = recoveryCodeShown.peek();
    if (!code) return;
    std::string page = recoveryCodeHTML(*code);
    // The card stays up with the code whatever becomes of the print, so it can be written down.
    ui::post([page = std::move(page)] {
        PagePrinter::print(page, 210, 297, 10, "Recovery code", std::nullopt, [](bool) {});
    });
}

void AppModel::resetPasswordWithRecoveryCode() {
    if (!store) return;
    if (recoveryNewPassword.peek() != recoveryNewPasswordAgain.peek()) {
        loginMessage = tr("The two passwords don't match.");
        return;
    }
    std::string next;
    try {
        next = store->recover(loginUsername.peek(), recoveryCodeInput.peek(), recoveryNewPassword.peek(), now());
    } catch (const std::exception& error) {
        recoveryCodeInput = std::string();
        loginMessage = describe(error);
        return;
    }
    recoveryCodeShown = next;
    recoveryCodeInput = std::string();
    recoveryNewPassword = std::string();
    recoveryNewPasswordAgain = std::string();
    forgotPassword = false;
    loginMessage = tr("The password is changed. Sign in with it, and keep the new recovery code below.");
    reloadStaff();
}

}  // namespace vevuvez::desktop
