#include "platform/axiom/axiom.h"
#include "platform/axiom/axiom_internal.h"

#include <libxml/parser.h>

#include <mutex>

void axiom_layer::InitLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

axutil_error_t *axutil_error_create(axutil_allocator_t *allocator)
{
    if (allocator == nullptr || allocator->malloc_fn == nullptr)
        return nullptr;
    auto *error = static_cast<axutil_error_t *>(AXIS2_MALLOC(allocator, sizeof(axutil_error_t)));
    if (error == nullptr)
        return nullptr;
    error->allocator = allocator;
    error->error_number = AXIS2_ERROR_NONE;
    error->status_code = AXIS2_SUCCESS;
    error->message = nullptr;
    return error;
}

void axutil_error_free(axutil_error_t *error)
{
    if (error == nullptr)
        return;
    AXIS2_FREE(error->allocator, error);
}

const axis2_char_t *axutil_error_get_message(const axutil_error_t *error)
{
    if (error == nullptr || error->message == nullptr)
        return "";
    return error->message;
}
