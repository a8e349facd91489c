// The answer to the desk's question after a return: how did the child like the book?

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

void AppModel::saveRating(BookRating rating) {
    const std::optional<RatePrompt> prompt = ratePrompt.peek();
    if (!prompt) return;
    ratePrompt = std::nullopt;
    if (store) {
        try {
            store->rateBook(prompt->studentID, prompt->bookID, rating, now());
        } catch (const std::exception& error) {
            showError(error);
            return;
        }
    }
    deskMessage = tr("Thank you! Your answer is saved.");
    deskMessageIsError = false;
    reloadBooks();
}

}  // namespace vevuvez::desktop
