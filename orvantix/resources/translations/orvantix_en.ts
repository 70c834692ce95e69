<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AISceneSettingsView</name>
    <message>
        <source>Always To Apple Calendar</source>
        <translation>Always to the Calendar</translation>
    </message>
    <message>
        <source>Always To Apple Reminders</source>
        <translation>Always to the Reminder List</translation>
    </message>
    <message>
        <source>Enddates to Calendar, others to Reminders</source>
        <translation>With an end date to the Calendar, others to the Reminder List</translation>
    </message>
    <message>
        <source>unspecified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>male</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AIService</name>
    <message>
        <source>No service address is set up for the model %1. Set %2 in the settings file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model&apos;s answer held no result.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Follow the instructions at %1 to get an API key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model service reported an error without a message.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model&apos;s answer could not be read (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Then store it in your keyring with this command, which asks for the key: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer cut at %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ApiKeyStore</name>
    <message>
        <source>Orvantix could not read the API key &quot;%1&quot;: no Secret Service (such as GNOME Keyring or KWallet) is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvantix could not read the API key &quot;%1&quot;: the keyring that holds it is locked. Unlock the keyring when your desktop asks for its password, or in your password manager (such as Passwords and Keys), then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CaptureSession</name>
    <message>
        <source>The screenshot came back all black: Orvantix could not read the screen and sent nothing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check that your desktop lets Orvantix take screenshots, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In a Wayland session, start Orvantix with WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland set, so that it asks the desktop portal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop answered only while Orvantix&apos;s waiting notice was on the screen, so its screenshot would show the notice. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeminiClient</name>
    <message>
        <source>Invalid API Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported User Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prompt Blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Response Stopped Early: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Gemini service reported an error without a message.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>gpt-4o</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gemini-1.5-flash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>qwen-plus</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>The request to %1 timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service at %1 redirected the request to another address, which is not followed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request to %1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request to %1 through the proxy %2 failed: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server at %1 answered with the HTTP status %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the proxy settings %1 and %2 (Proxy IP and Port in the General settings); the proxy may also be down.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the setting %1 (in the settings file), which names this server; the server may also be down.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the setting %1 (in the settings file), which names this server, and the proxy settings %2 and %3 (Proxy IP and Port in the General settings); the server or the proxy may also be down.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenshotPortal</name>
    <message>
        <source>its picture is not a local file (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not read its picture %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scene</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShortcutsSettingsView</name>
    <message>
        <source>Capture TODO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Explain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Translate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Rephrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Prompt</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>The update feed could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update feed must be an https address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update check failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This copy of Orvantix has no update feed. Updates come with the way you installed it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvantix %1 is the latest version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvantix %1 is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Download Page</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::AISceneSettingsView</name>
    <message>
        <source>Afternoon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Evening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Morning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat Style</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::AboutSettingsView</name>
    <message>
        <source>Version %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvantix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made by the Orvantix project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visit Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact Us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Follow us</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::AppDelegate</name>
    <message>
        <source>Preferences</source>
        <comment>Window title for preferences</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::CaptureRelay</name>
    <message>
        <source>Orvantix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvantix could not capture the screen.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::FloatWindow</name>
    <message>
        <source>Close Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show on All Desktops</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Copyed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image OCR Text Copyed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Copyed and will open link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat With link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open with Preview</source>
        <translation>Open in Image Viewer</translation>
    </message>
    <message>
        <source>Copy Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy OCR Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Showing a window on every desktop needs X11: Wayland lets no program choose the desktops of its windows.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::GeneralSettingsView</name>
    <message>
        <source>Launch at login</source>
        <comment>Launch at login toggle</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Output Language</source>
        <comment>AI Output Language</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferred Model</source>
        <comment>Preferred Model</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Proxy</source>
        <comment>Enable Proxy toggle</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy IP</source>
        <comment>Proxy IP</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <comment>Port</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::MenuManager</name>
    <message>
        <source>Capture TODO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Explain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Rephrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Translate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Orvantix</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::OnboardingView</name>
    <message>
        <source>Welcome to Orvantix!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your desktop has not been asked yet: &quot;Allow&quot; asks it now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your desktop refused the last screenshot. Allow Orvantix to take screenshots in its settings, or press &quot;Allow&quot; to ask it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No desktop portal offers screenshots in this Wayland session: install xdg-desktop-portal and the portal of your desktop.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::PermissionRow</name>
    <message>
        <source>Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::ResultView</name>
    <message>
        <source>The answer page stopped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::ScreenshotManager</name>
    <message>
        <source>The screen-region tool could not capture the screen.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::SharingPicker</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as File…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send by E-mail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Markdown (*.md);;Text (*.txt);;All Files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the answer: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::ShortcutsSettingsView</name>
    <message>
        <source>Your desktop binds these shortcuts through its portal: it may ask you to confirm them, and keys changed in its own dialog are not shown here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Wayland desktop offers no global shortcuts to programs: these work only while an X11 window has the keyboard. The tray menu always works.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global shortcuts are not available in this session: use the tray menu.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::TODOEventView</name>
    <message>
        <source>Calendar Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::ToolbarView</name>
    <message>
        <source>Chat with link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>make explanation more in-depth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>make explanation easier to understand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>make summary longer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>make summary shorter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make the response more formal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make the response more casual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Regenerate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share to Notes</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>Open in App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp; Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy &amp; Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::ViewController</name>
    <message>
        <source>Float window not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::platform::PortalRequest</name>
    <message>
        <source>there is no D-Bus session bus to reach the desktop portal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it left the session bus before it answered (it may have stopped or been restarted)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::platform::ScreenshotPortal</name>
    <message>
        <source>The desktop refused the screenshot (it was cancelled or not allowed). Allow Orvantix to take screenshots in your desktop&apos;s settings and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop refused the screenshot or could not take it. Allow Orvantix to take screenshots in your desktop&apos;s settings and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No desktop portal offers screenshots in this Wayland session. Install xdg-desktop-portal with the portal of your desktop (for example xdg-desktop-portal-gnome, -kde or -wlr).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop portal could not take the screenshot: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it did not answer in time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::platform::ShortcutRecorder</name>
    <message>
        <source>Clear Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press a shortcut…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orvantix::screencapture::WaitingNotice</name>
    <message>
        <source>Orvantix is waiting for the desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the desktop to take the screenshot…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If your desktop asks whether Orvantix may take screenshots, answer it there.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
