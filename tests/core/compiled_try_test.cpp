// The kit's try statement: every way out of the try, catch and finally
// sections (end, return, break, continue, throw), the finally's own exits
// winning over what it parked, nested statements, and a statement without
// catch or without finally.
#include <gtest/gtest.h>

#include <string>

#include "compiled_fixture.h"
#include "core/gc.h"
#include "support.h"

namespace {

// What a section does at its end: 0 nothing, 1 return, 2 break, 3 continue, 4 throw.
enum Act { kEnd = 0, kReturn = 1, kBreak = 2, kContinue = 3, kThrow = 4 };

} // namespace

// log := log + tag, kept in global.try_log too (it is read after a throw).
#define TRY_LOG(tag)                                  \
    do {                                              \
        log = hvl::Add(log, HVL_STR(tag));            \
        hvl::SetGlobal(HVL_GLOBAL("try_log"), log);   \
    } while (0)
// A section's act: a return answers the log with "R", a throw throws `tag`.
#define TRY_ACT(act, tag)                                                   \
    if (hvl::Eq(act, kReturn)) HVL_RETURN(hvl::Add(log, HVL_STR("R")));     \
    if (hvl::Eq(act, kBreak)) break;                                        \
    if (hvl::Eq(act, kContinue)) continue;                                  \
    if (hvl::Eq(act, kThrow)) hvl::Throw(HVL_STR(tag))

// The loop around every probe, and one section: log its tag, then act.
#define PROBE_BEGIN                  \
    hvl::Value log = HVL_STR("");    \
    for (int i = 0; i < 2; ++i) {
#define PROBE_END     \
    TRY_LOG("A");     \
    }                 \
    return hvl::Return(result, hvl::Add(log, HVL_STR("E")))
#define PROBE_SECTION(tag, act, thrown) \
    {                                   \
        TRY_LOG(tag);                   \
        TRY_ACT(act, thrown);           \
    }

// function try_probe(t, c, f) {
//     var log = "";
//     for (var i = 0; i < 2; i++) {
//         try { log += "T"; act(t) } catch (e) { log += "C"; act(c) } finally { log += "F"; act(f) }
//         log += "A";
//     }
//     return log + "E";
// }
HVL_SCRIPT(try_probe, t, c, f)
{
    PROBE_BEGIN
    HVL_TRY PROBE_SECTION("T", t, "t")
    HVL_CATCH(e) PROBE_SECTION("C", c, "c")
    HVL_FINALLY PROBE_SECTION("F", f, "f")
    HVL_END_TRY_LOOP;
    PROBE_END;
}

// The same without a catch section, and without a finally section.
HVL_SCRIPT(try_finally_only, t, f)
{
    PROBE_BEGIN
    HVL_TRY PROBE_SECTION("T", t, "t")
    HVL_FINALLY PROBE_SECTION("F", f, "f")
    HVL_END_TRY_LOOP;
    PROBE_END;
}
HVL_SCRIPT(try_catch_only, t, c)
{
    PROBE_BEGIN
    HVL_TRY PROBE_SECTION("T", t, "t")
    HVL_CATCH(e) PROBE_SECTION("C", c, "c")
    HVL_END_TRY_LOOP;
    PROBE_END;
}

// try { try { log += "i"; return log + "R"; } finally { log += "a"; } } finally { log += "b"; }
// and, in a loop, a break out of the inner statement that also leaves the outer one.
HVL_SCRIPT(try_nested, mode)
{
    hvl::Value log = HVL_STR("");
    if (hvl::Eq(mode, 0)) {
        HVL_TRY {
            HVL_TRY {
                TRY_LOG("i");
                HVL_RETURN(hvl::Add(log, HVL_STR("R")));
            }
            HVL_FINALLY {
                TRY_LOG("a");
            }
            HVL_END_TRY;
            TRY_LOG("x");
        }
        HVL_FINALLY {
            TRY_LOG("b");
        }
        HVL_END_TRY;
        return hvl::Return(result, HVL_STR("fell through"));
    }
    for (int i = 0; i < 3; ++i) {
        HVL_TRY {
            TRY_LOG("i");
            HVL_TRY {
                // A loop inside a section keeps its own break.
                for (int j = 0; j < 3; ++j)
                    if (j == 1) break;
                if (hvl::Eq(mode, 1)) break;
                hvl::Throw(HVL_STR("inner"));
            }
            HVL_CATCH(e) {
                TRY_LOG("c");
                hvl::Throw(hvl::Add(e, HVL_STR("!")));
            }
            HVL_FINALLY {
                TRY_LOG("a");
            }
            HVL_END_TRY_LOOP;
            TRY_LOG("x");
        }
        HVL_FINALLY {
            TRY_LOG("b");
        }
        HVL_END_TRY_LOOP;
        TRY_LOG("y");
    }
    return hvl::Return(result, hvl::Add(log, HVL_STR("E")));
}

// A break out of a try statement that is not inside a loop.
HVL_SCRIPT(try_break_nowhere)
{
    HVL_TRY {
        break;
    }
    HVL_FINALLY {
        hvl::SetGlobal(HVL_GLOBAL("try_log"), HVL_STR("F"));
    }
    HVL_END_TRY;
    return result;
}

// A runtime error inside a try section whose builtin call held a root.
HVL_SCRIPT(try_runtime_error)
{
    HVL_TRY {
        hvl::CallBuiltin(self, other, HVL_FUNC("$FAIL"), HVL_STR("bad"));
    }
    HVL_CATCH(e) {
        HVL_RETURN(GC_RootDepth() == 0 ? HVL_STR("roots back") : HVL_STR("roots left"));
    }
    HVL_END_TRY;
    return result;
}

namespace {

class CompiledTryTest : public coretest::CompiledProgramTest {
protected:
    static CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }
    // "=<value>" for a return, "!<thrown>" for a throw, then "/" and the log.
    template <typename... A>
    static std::string Run(ScriptFunction fn, A... acts)
    {
        std::string out;
        hvl::SetGlobal(HVL_GLOBAL("try_log"), HVL_STR(""));
        try {
            hvl::Value r = hvl::Call(fn, Global(), Global(), acts...);
            out = std::string("=") + RValue_GetText(&r);
        } catch (const VVHVLException& e) {
            out = std::string("!") + RValue_GetText(&e.Value());
        }
        EXPECT_EQ(ScriptStackHead, nullptr);
        EXPECT_EQ(GC_RootDepth(), 0);
        hvl::Value log = hvl::GetGlobal(HVL_GLOBAL("try_log"));
        return out + "/" + RValue_GetText(&log);
    }
};

TEST_F(CompiledTryTest, EveryExitOfEverySection)
{
    struct Case {
        int t, c, f;
        const char* expected;
    } cases[] = {
        // The try section's exits; the finally runs after each.
        {kEnd, kEnd, kEnd, "=TFATFAE/TFATFA"},
        {kReturn, kEnd, kEnd, "=TR/TF"}, // the value is taken before the finally
        {kBreak, kEnd, kEnd, "=TFE/TF"},
        {kContinue, kEnd, kEnd, "=TFTFE/TFTF"},
        {kThrow, kEnd, kEnd, "=TCFATCFAE/TCFATCFA"},
        // The catch section's exits.
        {kThrow, kReturn, kEnd, "=TCR/TCF"},
        {kThrow, kBreak, kEnd, "=TCFE/TCF"},
        {kThrow, kContinue, kEnd, "=TCFTCFE/TCFTCF"},
        {kThrow, kThrow, kEnd, "!c/TCF"},
        // The finally section's exits win over what it parked.
        {kEnd, kEnd, kReturn, "=TFR/TF"},
        {kReturn, kEnd, kReturn, "=TFR/TF"},
        {kThrow, kThrow, kReturn, "=TCFR/TCF"},
        {kBreak, kEnd, kContinue, "=TFTFE/TFTF"},
        {kContinue, kEnd, kBreak, "=TFE/TF"},
        {kEnd, kEnd, kBreak, "=TFE/TF"},
        // A finally that throws replaces a pending return, break or exception.
        {kEnd, kEnd, kThrow, "!f/TF"},
        {kReturn, kEnd, kThrow, "!f/TF"},
        {kBreak, kEnd, kThrow, "!f/TF"},
        {kThrow, kThrow, kThrow, "!f/TCF"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Run(hvl_Script_try_probe, k.t, k.c, k.f), k.expected) << k.t << k.c << k.f;
}

TEST_F(CompiledTryTest, WithoutCatchOrWithoutFinally)
{
    EXPECT_EQ(Run(hvl_Script_try_finally_only, kThrow, kEnd), "!t/TF");
    EXPECT_EQ(Run(hvl_Script_try_finally_only, kThrow, kBreak), "=TFE/TF");
    EXPECT_EQ(Run(hvl_Script_try_finally_only, kReturn, kEnd), "=TR/TF");
    EXPECT_EQ(Run(hvl_Script_try_catch_only, kThrow, kContinue), "=TCTCE/TCTC");
    EXPECT_EQ(Run(hvl_Script_try_catch_only, kBreak, kEnd), "=TE/T");
    EXPECT_EQ(Run(hvl_Script_try_catch_only, kThrow, kThrow), "!c/TC");
}

TEST_F(CompiledTryTest, NestedStatementsPassExitsOutward)
{
    // A return from the inner statement runs both finally sections.
    EXPECT_EQ(Run(hvl_Script_try_nested, 0), "=iR/iab");
    // A break of the inner statement leaves the outer one and the loop.
    EXPECT_EQ(Run(hvl_Script_try_nested, 1), "=iabE/iab");
    // The inner catch throws again: the inner finally, then the outer one, then out.
    EXPECT_EQ(Run(hvl_Script_try_nested, 2), "!inner!/icab");
}

TEST_F(CompiledTryTest, RuntimeErrorsAreCaughtWithTheRootStackBack)
{
    EXPECT_EQ(Run(hvl_Script_try_runtime_error), "=roots back/");
    EXPECT_EQ(Run(hvl_Script_try_break_nowhere), "!/F");
    try {
        hvl::Call(hvl_Script_try_break_nowhere, Global(), Global());
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "break or continue leaves a try statement that is not inside a loop "
                                  "(inside a loop a try statement ends with HVL_END_TRY_LOOP)");
    }
}

} // namespace
