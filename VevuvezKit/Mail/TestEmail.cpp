/*
 * Sends one message from the school's address to itself to try out the mail settings. The outcome
 * comes back as a result with an optional error text, for incomplete settings as well as for
 * failed sends.
 */
#include "VevuvezKit/Mail/TestEmail.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

MailMessage testEmailMessage(const LibrarySettings& settings, Date now) {
    return MailMessage{
        .fromName = settings.fromName,
        .fromAddress = settings.fromAddress,
        .to = settings.fromAddress,
        .subject = tr("Vevuvez test email"),
        .body = tr("This is a test from Vevuvez For Vavoduv. If you can read it, reminders can be sent."),
        .headers = {{"Content-Language", VevuvezLocalisation::languageCode()}},
        .date = now,
    };
}

MailTestResult sendTestEmail(const LibrarySettings& settings, const std::string& password,
                             const Mailer::Program& program) {
    MailTestResult outcome{.to = settings.fromAddress};
    // The result already names the From address here, even if that is the setting still to be
    // filled in.
    if (!Mailer::isReady(settings)) {
        outcome.error = tr("Fill in the mail server and From address first.");
        return outcome;
    }
    try {
        Mailer::send(testEmailMessage(settings, Date::now()), settings, password, program);
    } catch (const Error& failure) {
        outcome.error = failure.description();
    } catch (const std::exception& failure) {
        outcome.error = failure.what();
    }
    return outcome;
}

}  // namespace vevuvez
