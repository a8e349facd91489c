#include "shared-ui/Input/TextInput.hpp"

namespace toolkit {

using namespace ui;

AnyView TextInput::body() const {
    AnyView field = TextField(placeholder, text, onSubmit);
    return width ? field.frame(*width, std::nullopt) : field;
}

AnyView RenameField::body() const {
    State<std::string> draft = localState<std::string>("", "draft");
    auto commit = onCommit;
    std::string current = text;
    // "Name" is shown as written.
    return TextField("Name", draft.binding(), [draft, commit] {
               if (commit) commit(draft.get());
           })
        .onAppear([draft, current] { draft.set(current); });
}

}  // namespace toolkit
