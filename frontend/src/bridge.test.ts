import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

// Each test loads the bridge afresh into a fake window, as a page load would.
async function loadBridge(fakeWindow: Record<string, unknown>): Promise<Bridge> {
  vi.stubGlobal('window', fakeWindow);
  vi.resetModules();
  return import('./bridge');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('window transport', () => {
  let posted: { id: number; name: string; args: unknown[] }[];
  let fakeWindow: Record<string, any>;
  let bridge: Bridge;

  beforeEach(async () => {
    posted = [];
    fakeWindow = {
      webkit: { messageHandlers: { qorvane: { postMessage: (text: string) => posted.push(JSON.parse(text)) } } },
    };
    bridge = await loadBridge(fakeWindow);
  });

  it('defines the host callbacks before the first call', () => {
    expect(typeof fakeWindow.__qorvane.resolve).toBe('function');
    expect(typeof fakeWindow.__qorvane.emit).toBe('function');
  });

  it('posts each call with its own id and resolves it with the host result', async () => {
    const first = bridge.call('LoginWithKey', 'https://relay.test', 'sk-1');
    const second = bridge.call('GetAppVersion');
    expect(posted).toEqual([
      { id: posted[0].id, name: 'LoginWithKey', args: ['https://relay.test', 'sk-1'] },
      { id: posted[1].id, name: 'GetAppVersion', args: [] },
    ]);
    expect(posted[0].id).not.toBe(posted[1].id);
    fakeWindow.__qorvane.resolve(posted[1].id, true, '1.0.0');
    fakeWindow.__qorvane.resolve(posted[0].id, true, { remaining: 3 });
    await expect(second).resolves.toBe('1.0.0');
    await expect(first).resolves.toEqual({ remaining: 3 });
  });

  it('rejects with exactly the error text', async () => {
    const failing = bridge.call('GetProfile');
    fakeWindow.__qorvane.resolve(posted[0].id, false, '未登录账号');
    await expect(failing).rejects.toThrow(new bridge.BridgeError('未登录账号'));
    await failing.catch((error) => expect(bridge.errorText(error)).toBe('未登录账号'));
  });

  it('delivers events to subscribers until they unsubscribe', () => {
    const seen: unknown[] = [];
    const stop = bridge.on('update:progress', (payload) => seen.push(payload));
    fakeWindow.__qorvane.emit('update:progress', { percent: 40 });
    fakeWindow.__qorvane.emit('other', { percent: 1 });
    stop();
    fakeWindow.__qorvane.emit('update:progress', { percent: 80 });
    expect(seen).toEqual([{ percent: 40 }]);
  });
});

describe('serve transport', () => {
  let storage: Map<string, string>;
  let requests: { url: string; init: RequestInit }[];
  let answer: { status: number; body: string };

  beforeEach(() => {
    storage = new Map();
    requests = [];
    answer = { status: 200, body: '' };
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return new Response(answer.body, { status: answer.status });
    });
  });

  const serveWindow = (search: string) => ({
    location: { search },
    sessionStorage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => storage.set(key, value),
    },
  });

  it('posts the argument array with the secret from the page URL', async () => {
    const bridge = await loadBridge(serveWindow('?token=s3cret'));
    answer = { status: 200, body: '{"mode":"key"}' };
    await expect(bridge.call('LoginWithKey', 'https://relay.test', 'sk-1')).resolves.toEqual({ mode: 'key' });
    expect(requests[0].url).toBe('/api/LoginWithKey');
    expect(requests[0].init.method).toBe('POST');
    expect(requests[0].init.body).toBe('["https://relay.test","sk-1"]');
    expect((requests[0].init.headers as Record<string, string>)['X-Qorvane-Token']).toBe('s3cret');
  });

  it('keeps the secret for a reload without it', async () => {
    await loadBridge(serveWindow('?token=s3cret'));
    const reloaded = await loadBridge(serveWindow(''));
    answer = { status: 200, body: 'null' };
    await reloaded.call('Logout');
    expect((requests[0].init.headers as Record<string, string>)['X-Qorvane-Token']).toBe('s3cret');
  });

  it.each([
    [500, 'API Key 无效或已被禁用'],
    [400, 'bad arguments'],
    [403, ''],
  ])('a %i answer rejects with its body text', async (status, body) => {
    const bridge = await loadBridge(serveWindow('?token=t'));
    answer = { status, body };
    await expect(bridge.call('LoginWithKey', '', 'sk-x')).rejects.toThrow(new bridge.BridgeError(body));
  });

  it('an empty 200 answer is a result of null', async () => {
    const bridge = await loadBridge(serveWindow('?token=t'));
    await expect(bridge.call('OpenExternalURL', 'https://relay.test/')).resolves.toBeNull();
  });
});
