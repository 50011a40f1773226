-- The floor of every Lua page: read the body, print a fixed page.
while io.stdin:read(2048) do
end
io.write("Status: 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>", ("fixed page "):rep(300), "</body></html>")
