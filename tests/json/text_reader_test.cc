#include "platform/json/text_reader.h"

#include <gtest/gtest.h>

namespace quillon::json {
namespace {

}  // namespace
}  // namespace quillon::json
