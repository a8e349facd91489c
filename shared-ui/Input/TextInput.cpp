#include "shared-ui/Input/TextInput.hpp"

namespace toolkit {

using namespace ui;

AnyView TextInput::body() const {
    TextField made(placeholder, text, onSubmit);
    made.fontSize = fontSize;
    made.autofocus = autofocus;
    made.selectAllRequest = selectAllRequest;
    AnyView field = made;
    return width ? field.frame(*width, std::nullopt) : field;
}

AnyView RenameField::body() const {
    // Made from the text when the field is first shown; later changes of the text stay out.
    State<std::string> draft = localState<std::string>(text, "draft");
    auto commit = onCommit;
    // "Name" is shown as written.
    return TextField("Name", draft.binding(), [draft, commit] {
        if (commit) commit(draft.get());
    });
}

}  // namespace toolkit
