#pragma once

// The controls of the school's own fields inside a book or student form, and the reading of them
// back from the posted form. The only place that names these controls ("cf<id>", ids "f-cf<id>"),
// so that drawing and reading always agree; record forms call these and name no field themselves.

#include <string>

#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// One control per field of the entity, in field order, inside a "grid2" div; nothing at all when
// the entity has no fields (or they can't be read). Values are the record's current ones. Called
// inside withStore.
std::string renderCustomFieldInputs(LibraryStore& store, CustomFieldEntity entity, const CustomValues& values);

// The trimmed posted value of every field of the entity that the form carries (never the query),
// empty ones too; a field missing from the form gets no entry. Nothing is checked here: the store
// checks and normalises when the record is saved. Called inside withStore.
CustomValues readCustomFieldValues(const Req& req, LibraryStore& store, CustomFieldEntity entity);

}  // namespace vevuvez::web
