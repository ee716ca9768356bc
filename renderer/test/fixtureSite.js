// A small site on 127.0.0.1 for the service's tests: pages whose scripts change the DOM, a
// redirect, a missing page, a script error, a login form that sets a session cookie, and pages that
// record the headers they were requested with.
import http from "node:http";

const kPages = {
  "/dom": `<!doctype html><html lang="en"><head><title>Before</title></head><body>
    <div id="out">server text</div>
    <script>
      document.getElementById("out").textContent = "written by script";
      document.title = "After";
      setTimeout(() => document.body.insertAdjacentHTML("beforeend", '<p id="late">late paragraph</p>'), 150);
    </script></body></html>`,
  "/landing": `<!doctype html><html><body><h1>Landing</h1></body></html>`,
  "/js-error": `<!doctype html><html><body><p>broken</p>
    <script>window.notDefinedAnywhere();</script>
    <script>Promise.reject(new Error("rejected in page"));</script></body></html>`,
  "/extract": `<!doctype html><html><head><meta name="sku" content="SKU-42"></head><body>
    <ul><li class="item">Alpha</li><li class="item">Beta</li><li class="item"> Gamma </li></ul>
    <script>document.querySelector("ul").insertAdjacentHTML("beforeend", '<li class="item">Delta</li>');</script>
    </body></html>`,
  "/a11y": `<!doctype html><html lang="en"><body>
    <button id="icon"></button><button aria-label="Close">x</button><button>Save</button>
    <label>Name <input type="text" name="named"></label><input type="text" name="bare">
    <script>document.body.insertAdjacentHTML("beforeend", "<button></button>")</script></body></html>`,
  "/login": `<!doctype html><html><body>
    <form method="post" action="/login">
      <input id="user" name="user"><input id="password" name="password" type="password">
      <button id="submit" type="submit">Sign in</button>
    </form></body></html>`,
  "/account": `<!doctype html><html><body><h1 id="welcome">Welcome back</h1></body></html>`,
};

function readForm(request) {
  return new Promise((resolve) => {
    let text = "";
    request.on("data", (chunk) => (text += chunk));
    request.on("end", () => resolve(new URLSearchParams(text)));
  });
}

function html(response, status, body, headers = {}) {
  response.writeHead(status, { "content-type": "text/html; charset=utf-8", ...headers });
  response.end(body);
}

// Starts the site; `seen` maps a path to the headers of the last request for it.
export async function startFixtureSite() {
  const seen = new Map();
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    seen.set(url.pathname, request.headers);
    const origin = `http://${request.headers.host}`;
    if (url.pathname === "/redirect") {
      response.writeHead(302, { location: "/landing" });
      response.end();
    } else if (url.pathname === "/missing") {
      html(response, 404, "<!doctype html><html><body>Not here</body></html>");
    } else if (url.pathname === "/hang") {
      // Never answers: the render must be cut by its timeout.
    } else if (url.pathname === "/headers") {
      const other = origin.replace("127.0.0.1", "localhost");
      html(response, 200, `<!doctype html><html><body><img src="${other}/pixel"><img src="/own-pixel"></body></html>`);
    } else if (url.pathname === "/pixel" || url.pathname === "/own-pixel") {
      response.writeHead(204);
      response.end();
    } else if (url.pathname === "/login" && request.method === "POST") {
      const form = await readForm(request);
      if (form.get("user") === "alice" && form.get("password") === "s3cret") {
        response.writeHead(303, { location: "/account", "set-cookie": "session=abc123; Path=/; HttpOnly" });
        response.end();
      } else {
        html(response, 401, "<!doctype html><html><body>Wrong password</body></html>");
      }
    } else if (Object.hasOwn(kPages, url.pathname)) {
      html(response, 200, kPages[url.pathname]);
    } else {
      html(response, 404, "<!doctype html><html><body>Unknown</body></html>");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    seen,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
