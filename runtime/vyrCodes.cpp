/*
 * Joins the constant customer-user codes into one comma-separated text, with no trailing comma.
 */
#include "runtime/vyrCodes.h"

std::string CustomerUserCodes()
{
    std::string text;
    for (std::size_t i = 0; i < ArrCustomerUsers.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(ArrCustomerUsers[i]);
    }
    return text;
}
