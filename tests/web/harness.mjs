// What the test pages share: posting to check_chromium.py's server, and its failures.
export async function post(path, body, headers = {}) {
  const response = await fetch(path, { method: 'POST', body, headers });
  return response.text();
}

export function reportErrors() {
  const fail = (text) => post('/log', `page error: ${text}`);
  window.addEventListener('error', (event) => fail(`${event.message} at ${event.filename}:${event.lineno}`));
  window.addEventListener('unhandledrejection', (event) => fail(String(event.reason && event.reason.stack ? event.reason.stack : event.reason)));
}
