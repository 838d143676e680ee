// The Windows backend's pieces that need COM but no control: window.external as the control's
// script engine calls it, and the resources the control reads res: pages from.
#include <gtest/gtest.h>

// windows.h (through WindowsApi.h) before the other system headers.
// clang-format off
#include "platform/text/WindowsApi.h"
#include <oleauto.h>
// clang-format on

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/win32/ComRef.h"
#include "platform/browser/win32/ExternalDispatch.h"
#include "platform/text/Ansi.h"

namespace {

struct Call {
    CString method;
    CString argument;
    bool hadCaller;
};

// A variant owning its value; the engine passes arguments last first.
class Args {
  public:
    Args& Bstr(const wchar_t* text) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(text);
        return Push(v);
    }
    Args& I4(long n) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = n;
        return Push(v);
    }
    Args& R8(double d) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = d;
        return Push(v);
    }
    Args& Bool(bool b) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
        return Push(v);
    }
    Args& Empty() {
        VARIANT v;
        VariantInit(&v);
        return Push(v);
    }
    Args& Null() {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_NULL;
        return Push(v);
    }
    ~Args() {
        for (VARIANT& v : m_values) VariantClear(&v);
    }
    DISPPARAMS Params() {
        DISPPARAMS params{};
        params.cArgs = static_cast<UINT>(m_values.size());
        params.rgvarg = m_values.empty() ? nullptr : m_values.data();
        return params;
    }

  private:
    Args& Push(const VARIANT& v) {
        m_values.insert(m_values.begin(), v);  // last first
        return *this;
    }
    std::vector<VARIANT> m_values;
};

class ExternalDispatchTest : public ::testing::Test {
  protected:
    ExternalDispatchTest()
        : m_object(ExternalDispatch::Create(
              {L"LauncherHidden", L"ExecuteGameLauncher"},
              [this](const CString& method, const CString& argument, IServiceProvider* caller) {
                  calls.push_back({method, argument, caller != nullptr});
              })) {}

    DISPID IdOf(const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 12345;
        HRESULT hr = m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
    }
    HRESULT Invoke(DISPID id, Args& args, WORD flags = DISPATCH_METHOD) {
        DISPPARAMS params = args.Params();
        VARIANT result;
        VariantInit(&result);
        UINT argError = 0;
        HRESULT hr = m_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                                      nullptr, &argError);
        VariantClear(&result);
        return hr;
    }

    std::vector<Call> calls;
    ComRef<ExternalDispatch> m_object;
};

TEST_F(ExternalDispatchTest, MapsTheDispatchMapsNamesAndOnlyThem) {
    DISPID hidden = IdOf(L"LauncherHidden");
    DISPID execute = IdOf(L"ExecuteGameLauncher");
    EXPECT_NE(hidden, DISPID_UNKNOWN);
    EXPECT_NE(execute, DISPID_UNKNOWN);
    EXPECT_NE(hidden, execute);
    // Script spells names exactly; nothing else is a member.
    for (const wchar_t* other : {L"launcherhidden", L"toString", L"", L"Launcher"}) {
        EXPECT_EQ(IdOf(other), DISPID_UNKNOWN) << ToUtf8(other);
    }
    // The engine's own way in (IDispatchEx) agrees, and enumerates exactly the methods.
    ComRef<IDispatchEx> ex = m_object.As<IDispatchEx>(kIidDispatchEx);
    ASSERT_TRUE(ex);
    BSTR name = SysAllocString(L"ExecuteGameLauncher");
    DISPID viaEx = 0;
    EXPECT_EQ(ex->GetDispID(name, fdexNameCaseSensitive, &viaEx), S_OK);
    SysFreeString(name);
    EXPECT_EQ(viaEx, execute);
    std::vector<CString> enumerated;
    for (DISPID id = DISPID_STARTENUM; ex->GetNextDispID(fdexEnumAll, id, &id) == S_OK;) {
        BSTR member = nullptr;
        ASSERT_EQ(ex->GetMemberName(id, &member), S_OK);
        enumerated.emplace_back(member);
        SysFreeString(member);
    }
    EXPECT_EQ(enumerated, (std::vector<CString>{L"LauncherHidden", L"ExecuteGameLauncher"}));
}

TEST_F(ExternalDispatchTest, HandsTheMethodAndItsFirstArgumentAsText) {
    DISPID execute = IdOf(L"ExecuteGameLauncher");
    struct ArgCase {
        const char* what;
        std::function<void(Args&)> make;
        const wchar_t* text;
    };
    const ArgCase cases[] = {
        {"string", [](Args& a) { a.Bstr(L"key=\u00e9t\u00e9"); }, L"key=\u00e9t\u00e9"},
        {"no argument", [](Args&) {}, L""},
        {"undefined", [](Args& a) { a.Empty(); }, L""},
        {"null", [](Args& a) { a.Null(); }, L""},
        {"integer", [](Args& a) { a.I4(-42); }, L"-42"},
        {"fraction", [](Args& a) { a.R8(1.5); }, L"1.5"},
        {"boolean", [](Args& a) { a.Bool(true); }, L"true"},
        {"first of two", [](Args& a) { a.Bstr(L"first").Bstr(L"second"); }, L"first"},
    };
    for (const ArgCase& c : cases) {
        calls.clear();
        Args args;
        c.make(args);
        EXPECT_EQ(Invoke(execute, args), S_OK) << c.what;
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].method, L"ExecuteGameLauncher") << c.what;
        EXPECT_EQ(calls[0].argument, CString(c.text)) << c.what;
        EXPECT_FALSE(calls[0].hadCaller) << "plain Invoke names no caller";
    }
}

TEST_F(ExternalDispatchTest, RefusesWhatIsNotACallOfAMemberAndGoesQuietAfterDisconnect) {
    Args none;
    EXPECT_EQ(Invoke(0, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(99, none), DISP_E_MEMBERNOTFOUND);
    // Reading or writing a method as a property is not calling it.
    EXPECT_EQ(Invoke(IdOf(L"LauncherHidden"), none, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(IdOf(L"LauncherHidden"), none, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(calls.empty());

    // A page may hold the object past the browser's end: calls still succeed, reaching nobody.
    m_object->Disconnect();
    EXPECT_EQ(Invoke(IdOf(L"LauncherHidden"), none), S_OK);
    EXPECT_TRUE(calls.empty());
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ResourceBytes(LPCWSTR name, LPCWSTR type) {
    HRSRC found = ::FindResourceW(nullptr, name, type);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = ::LoadResource(nullptr, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    return data ? std::string(data, ::SizeofResource(nullptr, found)) : std::string();
}

// The control reads res:/104 as the HTML resource 104 of the executable and the page's
// res:/IMAGE/#130 as the resource 130 of type IMAGE: the resource script lines the program needs
// (this test's own script holds the same ones) must put the pages' bytes there.
TEST(ControlResources, TheResourceScriptCarriesThePageAndItsPictures) {
    struct ResCase {
        int id;
        LPCWSTR type;
        const char* file;
    };
    const std::string dir = QM_RES_DIR;
    const ResCase cases[] = {
        {104, MAKEINTRESOURCEW(23), "page104.html"},  // RT_HTML
        {130, L"IMAGE", "image130.png"},
        {133, L"IMAGE", "image133.png"},
    };
    for (const ResCase& c : cases) {
        std::string expected = FileBytes(dir + "/" + c.file);
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(ResourceBytes(MAKEINTRESOURCEW(c.id), c.type), expected) << c.file;
    }
}

}  // namespace
