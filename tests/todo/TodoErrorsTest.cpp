#include "todo/TodoErrors.h"

#include <gtest/gtest.h>

using namespace orvantix;

TEST(TodoErrors, EachCaseShowsItsTextForm)
{
    struct Case {
        Error error;
        QString text;
    };
    const Case cases[] = {
        {TODOError::accessDenied(), "accessDenied"},
        {TODOError::invalidSaveOption(), QString::fromUtf8("\xe6\x97\xa0\xe6\x95\x88\xe7\x9a\x84\xe4\xbf\x9d\xe5\xad\x98"
                                                           "\xe9\x80\x89\xe9\xa1\xb9")},
        {RemindersError::accessDenied(), "Access denied."},
        {RemindersError::generalError("Invalid JSON format: x"), "Invalid JSON format: x"},
        {RemindersError::generalError(""), ""},
    };
    // An empty general error keeps its empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_EQ(describeException(std::make_exception_ptr(c.error)), c.text);
    }
    // Seven characters, no punctuation.
    EXPECT_EQ(TODOError::invalidSaveOption().description().size(), 7);
}

TEST(TodoErrors, CasesOfTheSameNameAreDistinctValues)
{
    const TODOError todo = TODOError::accessDenied();
    const RemindersError reminders = RemindersError::accessDenied();
    EXPECT_NE(todo.domain(), reminders.domain());
    EXPECT_EQ(todo.errorCase(), TODOError::Case::accessDenied);
    EXPECT_EQ(reminders.errorCase(), RemindersError::Case::accessDenied);

    bool caughtAsTodoError = false;
    try {
        throw RemindersError::accessDenied();
    } catch (const TODOError&) {
        caughtAsTodoError = true;
    } catch (const RemindersError&) {
    }
    EXPECT_FALSE(caughtAsTodoError);
}
