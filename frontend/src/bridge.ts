// The page's one way to the program: `call` runs a bound operation and `on`
// listens to a program event. Two transports carry them:
//
// - Window: the native window's web view offers a message handler named
//   "qorvane". A call posts {id, name, args} as JSON text; the host answers
//   through window.__qorvane.resolve(id, ok, payload) (payload: the result
//   when ok, else the error text) and delivers events through
//   window.__qorvane.emit(name, payload).
// - Serve: a browser on the loopback server. A call is POST /api/<name> with
//   the JSON argument array; events arrive as server-sent events from
//   /events. Both carry the run's secret, which the page's URL brings as
//   ?token= and which is kept for the tab's life so a reload keeps working.
//
// A failed call rejects with a BridgeError whose message is exactly the
// program's error text, so the page can show it unchanged.

export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

// The text to show for a failed call: the program's error text as it came.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return error == null ? '' : String(error);
}

type EventHandler = (payload: unknown) => void;

interface HostChannel {
  postMessage(message: string): void;
}

interface HostCallbacks {
  resolve(id: number, ok: boolean, payload: unknown): void;
  emit(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    // qorvaneStartMark: only in a window run for the start-up benchmark
    // (start_mark.ts).
    webkit?: { messageHandlers?: { qorvane?: HostChannel; qorvaneStartMark?: HostChannel } };
    __qorvane?: HostCallbacks;
  }
}

interface Transport {
  call(name: string, args: unknown[]): Promise<unknown>;
  on(event: string, handler: EventHandler): () => void;
}

function addHandler(table: Map<string, Set<EventHandler>>, event: string, handler: EventHandler): () => void {
  let handlers = table.get(event);
  if (!handlers) {
    handlers = new Set();
    table.set(event, handlers);
  }
  handlers.add(handler);
  return () => {
    table.get(event)?.delete(handler);
  };
}

function deliver(table: Map<string, Set<EventHandler>>, event: string, payload: unknown): void {
  for (const handler of [...(table.get(event) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

function windowTransport(channel: HostChannel): Transport {
  const pending = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  const handlers = new Map<string, Set<EventHandler>>();
  let nextId = 1;

  window.__qorvane = {
    resolve(id, ok, payload) {
      const waiting = pending.get(id);
      if (!waiting) return;
      pending.delete(id);
      if (ok) waiting.resolve(payload);
      else waiting.reject(new BridgeError(typeof payload === 'string' ? payload : errorText(payload)));
    },
    emit(name, payload) {
      deliver(handlers, name, payload);
    },
  };

  return {
    call(name, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage(JSON.stringify({ id, name, args }));
        } catch (error) {
          pending.delete(id);
          reject(new BridgeError(errorText(error)));
        }
      });
    },
    on(event, handler) {
      return addHandler(handlers, event, handler);
    },
  };
}

const tokenStorageKey = 'qorvane.token';

// The run's secret: from the URL when it carries one (a fresh run), else the
// one this tab already had.
function serveToken(): string {
  const fromURL = new URLSearchParams(window.location.search).get('token');
  try {
    if (fromURL) {
      window.sessionStorage.setItem(tokenStorageKey, fromURL);
      return fromURL;
    }
    return window.sessionStorage.getItem(tokenStorageKey) ?? '';
  } catch {
    return fromURL ?? '';
  }
}

function serveTransport(): Transport {
  const token = serveToken();
  const handlers = new Map<string, Set<EventHandler>>();
  const listening = new Set<string>();
  let source: EventSource | null = null;

  return {
    async call(name, args) {
      let response: Response;
      try {
        response = await fetch(`/api/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qorvane-Token': token },
          body: JSON.stringify(args),
        });
      } catch (error) {
        throw new BridgeError(errorText(error));
      }
      const body = await response.text();
      if (response.status !== 200) throw new BridgeError(body);
      return body === '' ? null : JSON.parse(body);
    },
    on(event, handler) {
      if (!source) source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      if (!listening.has(event)) {
        listening.add(event);
        source.addEventListener(event, (message) => {
          const data = (message as MessageEvent<string>).data;
          let payload: unknown = null;
          try {
            payload = data === '' ? null : JSON.parse(data);
          } catch {
            payload = data;
          }
          deliver(handlers, event, payload);
        });
      }
      return addHandler(handlers, event, handler);
    },
  };
}

// The program's text for an account session the relay no longer accepts;
// the program has then ended the session (mode "").
export const SESSION_EXPIRED = '登录已过期，请重新登录';

const expiryHandlers = new Set<() => void>();

// Calls `handler` whenever a call fails because the session has ended,
// until the returned function is called.
export function onSessionExpired(handler: () => void): () => void {
  expiryHandlers.add(handler);
  return () => {
    expiryHandlers.delete(handler);
  };
}

let transport: Transport | null = null;

function currentTransport(): Transport {
  if (!transport) {
    const channel = window.webkit?.messageHandlers?.qorvane;
    transport = channel ? windowTransport(channel) : serveTransport();
  }
  return transport;
}

// Runs the bound operation `name` with `args`; resolves with its result or
// rejects with a BridgeError carrying the program's error text.
export function call<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  return (currentTransport().call(name, args) as Promise<T>).catch((error: unknown) => {
    if (error instanceof Error && error.message === SESSION_EXPIRED) {
      for (const handler of [...expiryHandlers]) handler();
    }
    throw error;
  });
}

// Calls `handler` with each payload of the program event `event` until the
// returned function is called.
export function on(event: string, handler: EventHandler): () => void {
  return currentTransport().on(event, handler);
}

// Set up the transport at once, so the window's host finds window.__qorvane
// before the page's first call.
if (typeof window !== 'undefined') currentTransport();
