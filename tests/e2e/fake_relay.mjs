// A fake relay for the browser tests: a real HTTP server on an ephemeral
// loopback port that answers the relay endpoints the page reaches through
// the program, with one account and two API keys. It records every request.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const account = {
  email: 'alice@example.com',
  password: 'correct horse',
  accessToken: 'acc-token-alice',
};

// A second account as the relay software really runs it: two-step
// verification at sign-in, access tokens that expire and refresh tokens
// that rotate, usage lines with "total_cost" and no "cost", a wallet of $0
// beside an active subscription, and announcements.
export const twoStepAccount = {
  email: 'bob@example.com',
  password: 'bob password',
  code: '246810',
  masked: 'b***@example.com',
};

export const keyOne = 'sk-e2e-first-key-000001';
export const keyTwo = 'sk-e2e-second-key-00002';

const group = { id: 3, name: 'Claude 专线', platform: 'anthropic', rate_multiplier: 1, description: '' };
const groupTwo = { id: 4, name: 'OpenAI 通用', platform: 'openai', rate_multiplier: 0.8, description: '' };

const keySummaries = {
  [keyOne]: { mode: 'quota', isValid: true, status: 'active', planName: '按量计费', remaining: 8.25, unit: 'USD' },
  [keyTwo]: { mode: 'quota', isValid: true, status: 'active', planName: '按量计费', remaining: 0.5, unit: 'USD' },
};

const models = ['claude-sonnet-4-5', 'claude-opus-4-1', 'claude-haiku-4-5', 'gpt-5.4', 'deepseek-chat'];

// Redeem codes the fake relay knows: a good one credits $5 (reporting no
// value, so the page works the amount out from the balance), a used one is
// refused as the relay does.
export const goodCode = 'QV-GOOD-CODE-0001';
export const usedCode = 'QV-USED-CODE-0002';

const perToken = (perMillion) => perMillion / 1_000_000;

// The plaza: three groups across three makers, with a tiered model, a
// per-request model and list prices to compare with.
const plaza = {
  description: '价格以实际扣费为准',
  groups: [
    {
      id: 3,
      name: 'Claude 专线',
      description: 'Anthropic 官方直连',
      platform: 'anthropic',
      rate_multiplier: 1,
      user_rate_multiplier: 0.8,
      peak_rate_enabled: true,
      peak_rate_multiplier: 1.5,
      models: [
        {
          name: 'claude-sonnet-4-5',
          platform: 'anthropic',
          pricing: { billing_mode: 'token', input_price: perToken(3), output_price: perToken(15), cache_read_price: perToken(0.3) },
          official_pricing: { input_price: perToken(3), output_price: perToken(15), cache_read_price: perToken(0.3) },
        },
        {
          name: 'claude-opus-4-1',
          platform: 'anthropic',
          pricing: {
            billing_mode: 'token',
            intervals: [
              { tier_label: '≤200K', input_price: perToken(15), output_price: perToken(75) },
              { tier_label: '>200K', input_price: perToken(30), output_price: perToken(112.5), cache_read_price: perToken(3) },
            ],
          },
          official_pricing: { intervals: [{ input_price: perToken(15), output_price: perToken(75) }] },
        },
      ],
    },
    {
      id: 4,
      name: 'OpenAI 通用',
      description: '',
      platform: 'openai',
      rate_multiplier: 0.8,
      models: [
        {
          name: 'gpt-5.4',
          platform: 'openai',
          pricing: { billing_mode: 'token', input_price: perToken(1.25), output_price: perToken(10) },
          official_pricing: { input_price: perToken(2.5), output_price: perToken(20) },
        },
        { name: 'dall-e-3', platform: 'openai', type: 'image', pricing: { billing_mode: 'per_request', per_request_price: 0.04 } },
      ],
    },
    {
      id: 5,
      name: 'DeepSeek 特惠',
      description: '',
      platform: 'deepseek',
      rate_multiplier: 1,
      models: [{ name: 'deepseek-chat', platform: '', pricing: { billing_mode: 'token', input_price: perToken(0.27), output_price: perToken(1.1) } }],
    },
  ],
};

// 120 log lines over the last days; each page answers its slice, and a
// model filter narrows them.
function usageLines() {
  const lines = [];
  const now = Date.now();
  const names = ['claude-sonnet-4-5', 'gpt-5.4', 'deepseek-chat'];
  for (let i = 0; i < 120; i++) {
    lines.push({
      id: 1000 + i,
      api_key_id: 11,
      group_id: 3,
      model: names[i % 3],
      input_tokens: 1000 + i,
      output_tokens: 200,
      cache_read_tokens: i % 3 === 0 ? 3000 : 0,
      cache_creation_tokens: 0,
      total_tokens: 1200 + i,
      cost: 0.01,
      actual_cost: 0.008,
      duration_ms: 2500,
      first_token_ms: i % 2 === 0 ? 640 : 0,
      stream: true,
      created_at: new Date(now - i * 600_000).toISOString(),
    });
  }
  return lines;
}

function bearer(req) {
  const header = req.headers.authorization ?? '';
  return header.startsWith('Bearer ') ? header.slice(7) : '';
}

function send(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

const ok = (data) => ({ code: 0, message: 'success', data });
const paged = (items) => ok({ items, total: items.length, page: 1, page_size: 100 });

function readJSON(body) {
  try {
    return JSON.parse(body);
  } catch {
    return {};
  }
}

// One relay's mutable state: its keys, balance and password change as the
// page's flows create, delete and redeem.
function freshState() {
  return {
    apiKeys: [
      { id: 11, name: '主力令牌', key: keyOne, status: 'active', group_id: 3, quota: 0, quota_used: 0, expires_at: null, group },
      { id: 12, name: '备用令牌', key: keyTwo, status: 'active', group_id: null, quota: 0, quota_used: 0, expires_at: null },
    ],
    nextKeyId: 13,
    profile: { id: 7, email: account.email, username: 'alice', balance: 42.5, status: 'active' },
    password: account.password,
    usedCodes: new Set([usedCode]),
    lines: usageLines(),
    // A test may change the price list before the page reloads it.
    plaza: structuredClone(plaza),
    profileDelayMs: 0,
    // Keys the model endpoints refuse from now on (a key disabled on the relay).
    refusedKeys: new Set(),
    // The two-step account's tokens: access token -> { expired }, the live
    // refresh tokens, and how they were spent.
    sessions: new Map(),
    refreshTokens: new Set(),
    spentRefreshTokens: new Set(),
    refreshes: 0,
    spentRefreshes: 0,
    loggedOut: [],
    tempTokens: new Set(),
    nextToken: 1,
    readAnnouncements: new Set(),
    captcha: false,
    // Every access token of the two-step account answers TOKEN_EXPIRED.
    expireTokens() {
      for (const session of this.sessions.values()) session.expired = true;
    },
    // Models the model endpoints refuse as outside the key's group.
    refusedModels: new Set(),
  };
}

// A middleware's refusal: a text code and no envelope.
const refusal = (word, message) => ({ code: word, message });

function issuePair(state) {
  const n = state.nextToken++;
  const pair = { access_token: `acc-bob-${n}`, refresh_token: `ref-bob-${n}`, expires_in: 86400, token_type: 'Bearer' };
  state.sessions.set(pair.access_token, { expired: false });
  state.refreshTokens.add(pair.refresh_token);
  return pair;
}

const bobProfile = { id: 8, email: twoStepAccount.email, username: 'bob', balance: 0, status: 'active', concurrency: 3 };

// A usage line as the relay writes it: no "cost", no "total_tokens".
function asRelayLine(line) {
  const { cost, total_tokens: _, ...rest } = line;
  return { ...rest, total_cost: cost, duration_ms: line.first_token_ms ? line.duration_ms : null };
}

const subscription = { id: 21, group_id: 3, group, starts_at: '2026-12-01T00:00:00Z', expires_at: '2027-02-01T00:00:00Z', status: 'active' };
const dailyWindow = { limit_usd: 20, used_usd: 7.7, remaining_usd: 12.3, percentage: 38.5, resets_at: '2027-01-01T00:00:00Z', resets_in_seconds: 3600 };

const announcements = [
  { id: 1, title: '春节期间服务安排', content: '除夕当天 20:00 起维护一小时。', notify_mode: 'popup', created_at: '2026-12-30T09:00:00Z' },
  { id: 2, title: '新模型上线', content: 'claude-opus-4-5 已可用。', notify_mode: 'silent', created_at: '2026-12-29T09:00:00Z' },
];

// A short streamed answer ("pong") in the wire format of the path.
function streamAnswer(res, path) {
  const event = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
  let body;
  if (path === '/v1/messages') {
    body =
      event('message_start', { type: 'message_start', message: { id: 'm1', role: 'assistant' } }) +
      event('content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'pong' } }) +
      event('message_stop', { type: 'message_stop' });
  } else if (path === '/v1/responses') {
    body = event('response.output_text.delta', { type: 'response.output_text.delta', delta: 'pong' }) + event('response.completed', { type: 'response.completed' });
  } else {
    body = `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: 'pong' } }] })}\n\ndata: [DONE]\n\n`;
  }
  res.writeHead(200, { 'Content-Type': 'text/event-stream' });
  res.end(body);
}

function answer(state, req, url, body, res) {
  const path = url.pathname;
  const token = bearer(req);

  // Key endpoints: plain JSON, the API key as bearer token.
  if (req.method === 'GET' && path === '/v1/usage') {
    const summary = keySummaries[token];
    return summary ? send(res, 200, summary) : send(res, 401, { error: 'invalid api key' });
  }
  if (req.method === 'GET' && path === '/v1/models') {
    if (!keySummaries[token]) return send(res, 401, { error: 'invalid api key' });
    return send(res, 200, { object: 'list', data: models.map((id) => ({ id, object: 'model' })) });
  }

  // Model endpoints, streamed in each protocol's own events.
  if (req.method === 'POST' && ['/v1/messages', '/v1/responses', '/v1/chat/completions'].includes(path)) {
    const key = token || req.headers['x-api-key'] || '';
    if (!keySummaries[key] || state.refusedKeys.has(key)) {
      return send(res, 401, { error: { message: 'Invalid API key', type: 'authentication_error' } });
    }
    // The request lands in the ledger, newest first, as a relay records it.
    const owner = state.apiKeys.find((k) => k.key === key);
    const model = readJSON(body).model ?? '';
    if (state.refusedModels.has(model)) {
      return send(res, 403, { error: { message: `当前分组 default 下对于模型 ${model} 无可用渠道`, code: 'model_not_found' } });
    }
    state.lines.unshift({
      id: 5000 + state.lines.length,
      api_key_id: owner?.id ?? 0,
      group_id: owner?.group_id ?? null,
      model,
      input_tokens: 8,
      output_tokens: 1,
      cache_read_tokens: 0,
      cache_creation_tokens: 0,
      total_tokens: 9,
      cost: 0.00012,
      actual_cost: 0.0001,
      duration_ms: 30,
      first_token_ms: 20,
      stream: true,
      created_at: new Date().toISOString(),
    });
    return streamAnswer(res, path);
  }

  // Account endpoints: the envelope, the access token as bearer token.
  if (req.method === 'GET' && path === '/api/v1/settings/public') {
    return send(res, 200, ok({ turnstile_enabled: state.captcha, totp_enabled: true, site_name: 'E2E Relay', model_plaza_enabled: true }));
  }
  if (req.method === 'POST' && path === '/api/v1/auth/login' && state.captcha && !readJSON(body).turnstile_token) {
    return send(res, 400, { code: 400, message: 'turnstile verification failed', reason: 'TURNSTILE_VERIFICATION_FAILED' });
  }
  if (req.method === 'POST' && path === '/api/v1/auth/login' && readJSON(body).email === twoStepAccount.email) {
    const credentials = readJSON(body);
    if (credentials.password !== twoStepAccount.password) {
      return send(res, 401, { code: 401, message: 'invalid email or password', reason: 'INVALID_CREDENTIALS' });
    }
    const temp = `temp-${state.nextToken++}`;
    state.tempTokens.add(temp);
    return send(res, 200, ok({ requires_2fa: true, temp_token: temp, user_email_masked: twoStepAccount.masked }));
  }
  if (req.method === 'POST' && path === '/api/v1/auth/login/2fa') {
    const { temp_token: temp, totp_code: code } = readJSON(body);
    if (!state.tempTokens.has(temp)) return send(res, 400, { code: 400, message: 'Invalid or expired 2FA session' });
    if (code !== twoStepAccount.code) return send(res, 400, { code: 400, message: '验证码错误', reason: 'TOTP_INVALID_CODE' });
    state.tempTokens.delete(temp);
    return send(res, 200, ok({ ...issuePair(state), user: bobProfile }));
  }
  if (req.method === 'POST' && path === '/api/v1/auth/refresh') {
    const presented = readJSON(body).refresh_token;
    if (state.spentRefreshTokens.has(presented)) {
      state.spentRefreshes++;
      return send(res, 401, { code: 401, message: 'invalid refresh token', reason: 'REFRESH_TOKEN_INVALID' });
    }
    if (!state.refreshTokens.has(presented)) return send(res, 401, { code: 401, message: 'invalid refresh token', reason: 'REFRESH_TOKEN_INVALID' });
    // Rotation: the presented token stops working at once.
    state.refreshTokens.delete(presented);
    state.spentRefreshTokens.add(presented);
    state.refreshes++;
    const { access_token, refresh_token, expires_in, token_type } = issuePair(state);
    return send(res, 200, ok({ access_token, refresh_token, expires_in, token_type }));
  }
  if (req.method === 'POST' && path === '/api/v1/auth/logout') {
    const presented = readJSON(body).refresh_token;
    state.loggedOut.push(presented);
    state.refreshTokens.delete(presented);
    return send(res, 200, { code: 0, message: 'success' });
  }
  if (req.method === 'POST' && path === '/api/v1/auth/login') {
    const credentials = readJSON(body);
    if (credentials.email !== account.email || credentials.password !== state.password) {
      return send(res, 200, { code: 1001, message: '账号或密码错误', data: null });
    }
    return send(
      res,
      200,
      ok({ access_token: account.accessToken, refresh_token: 'refresh-alice', expires_in: 3600, token_type: 'Bearer', user: state.profile }),
    );
  }
  if (req.method === 'GET' && path === '/api/v1/model-plaza') {
    // Off unless the relay's owner turns it on.
    if (state.plazaOff) return send(res, 404, { code: 404, message: 'Model plaza is not enabled' });
    return send(res, 200, ok(state.plaza));
  }
  const bobSession = state.sessions.get(token);
  if (bobSession?.expired) return send(res, 401, refusal('TOKEN_EXPIRED', 'Token has expired'));
  if (path.startsWith('/api/v1/') && token !== account.accessToken && !bobSession) {
    return send(res, 401, { code: 401, message: '', data: null });
  }
  if (bobSession) {
    // What only the relay as it runs answers.
    if (req.method === 'GET' && path === '/api/v1/user/profile') return send(res, 200, ok(bobProfile));
    if (req.method === 'GET' && path === '/api/v1/usage') {
      const size = Number(url.searchParams.get('page_size') ?? 50);
      const items = state.lines.slice(0, size).map(asRelayLine);
      return send(res, 200, ok({ items, total: state.lines.length, page: 1, page_size: size, pages: 1 }));
    }
    if (req.method === 'GET' && path === '/api/v1/usage/stats') {
      const total = state.lines.reduce((sum, line) => sum + line.cost, 0);
      const actual = state.lines.reduce((sum, line) => sum + line.actual_cost, 0);
      return send(res, 200, ok({ total_requests: state.lines.length, total_tokens: 987654, total_cost: total, total_actual_cost: actual, average_duration_ms: 2500 }));
    }
    if (req.method === 'GET' && path === '/api/v1/subscriptions/active') return send(res, 200, ok([subscription]));
    if (req.method === 'GET' && path === '/api/v1/subscriptions/progress') {
      return send(res, 200, ok([{ subscription, progress: { id: 21, group_name: group.name, expires_at: subscription.expires_at, expires_in_days: 31, daily: dailyWindow } }]));
    }
    if (req.method === 'GET' && path === '/api/v1/announcements') {
      return send(res, 200, ok(announcements.map((a) => (state.readAnnouncements.has(a.id) ? { ...a, read_at: '2026-12-31T09:00:00Z' } : a))));
    }
    const read = path.match(/^\/api\/v1\/announcements\/(\d+)\/read$/);
    if (req.method === 'POST' && read) {
      state.readAnnouncements.add(Number(read[1]));
      return send(res, 200, { code: 0, message: 'success' });
    }
  }
  if (req.method === 'GET' && path === '/api/v1/user/profile') {
    // A test may slow the profile down to see what the page shows meanwhile.
    const profile = state.profile;
    return setTimeout(() => send(res, 200, ok(profile)), state.profileDelayMs);
  }
  if (req.method === 'GET' && path === '/api/v1/keys') return send(res, 200, paged(state.apiKeys));
  if (req.method === 'POST' && path === '/api/v1/keys') {
    const wanted = readJSON(body);
    const chosen = [group, groupTwo].find((g) => g.id === wanted.group_id);
    const created = {
      id: state.nextKeyId++,
      name: wanted.name,
      key: `sk-e2e-created-${String(state.nextKeyId).padStart(8, '0')}`,
      status: 'active',
      group_id: chosen?.id ?? null,
      quota: 0,
      quota_used: 0,
      expires_at: null,
      ...(chosen ? { group: chosen } : {}),
    };
    state.apiKeys.push(created);
    keySummaries[created.key] = { mode: 'quota', isValid: true, status: 'active', planName: '按量计费', remaining: 1, unit: 'USD' };
    return send(res, 200, ok(created));
  }
  const keyPath = path.match(/^\/api\/v1\/keys\/(\d+)$/);
  if (req.method === 'PUT' && keyPath) {
    const key = state.apiKeys.find((k) => k.id === Number(keyPath[1]));
    if (!key) return send(res, 404, { code: 404, message: 'api key not found', reason: 'API_KEY_NOT_FOUND' });
    const change = readJSON(body);
    if (typeof change.name === 'string') key.name = change.name;
    if (change.status === 'active' || change.status === 'inactive') key.status = change.status;
    return send(res, 200, ok(key));
  }
  if (req.method === 'DELETE' && keyPath) {
    const id = Number(keyPath[1]);
    const before = state.apiKeys.length;
    state.apiKeys = state.apiKeys.filter((key) => key.id !== id);
    if (state.apiKeys.length === before) return send(res, 200, { code: 404, message: 'key not found', data: null });
    return send(res, 200, ok(null));
  }
  if (req.method === 'GET' && path === '/api/v1/usage') {
    // A test may make the usage query fail for a while.
    if (state.usageDown) return send(res, 200, { code: 500, message: 'usage is down', data: null });
    const pageNumber = Number(url.searchParams.get('page') ?? 1);
    const size = Number(url.searchParams.get('page_size') ?? 50);
    const model = url.searchParams.get('model');
    const keyId = Number(url.searchParams.get('api_key_id') ?? 0);
    // Dates are local calendar days, as the page sends them.
    const start = url.searchParams.get('start_date') || '';
    const end = url.searchParams.get('end_date') || '';
    const day = (iso) => {
      const d = new Date(iso);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    };
    const inRange = (line) => (!start || day(line.created_at) >= start) && (!end || day(line.created_at) <= end);
    const lines = state.lines.filter(
      (line) => (!model || line.model === model) && (!keyId || line.api_key_id === keyId) && inRange(line),
    );
    const items = lines.slice((pageNumber - 1) * size, pageNumber * size);
    return send(res, 200, ok({ items, total: lines.length, page: pageNumber, page_size: size }));
  }
  if (req.method === 'GET' && path === '/api/v1/groups/available') return send(res, 200, ok([group, groupTwo]));
  if (req.method === 'PUT' && path === '/api/v1/user/password') {
    const change = readJSON(body);
    if (change.old_password !== state.password) {
      return send(res, 200, { code: 400, message: 'old password is incorrect', data: null });
    }
    state.password = change.new_password;
    return send(res, 200, ok(null));
  }
  if (req.method === 'POST' && path === '/api/v1/redeem') {
    const { code } = readJSON(body);
    if (state.usedCodes.has(code)) return send(res, 200, { code: 400, message: 'Redeem code has been used', data: null });
    if (code !== goodCode) return send(res, 200, { code: 404, message: 'Redeem code not found', data: null });
    state.usedCodes.add(code);
    state.profile = { ...state.profile, balance: state.profile.balance + 5 };
    return send(res, 200, ok({ message: 'OK', type: 'balance', value: 0 }));
  }
  return send(res, 404, { code: 404, message: 'not found', data: null });
}

// The tests' throw-away certificate authority (tests/testing/tls/), which
// the program's test twin trusts when QV_E2E_TRUST_CA names it.
const tlsDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'testing', 'tls');
export const testAuthorityFile = join(tlsDir, 'ca.pem');

// Starts the fake relay; resolves with its origin (http://127.0.0.1:<port>,
// or https:// with `tls`, a certificate from the tests' authority), the list
// of requests seen so far and a close function.
export function startFakeRelay({ tls = false } = {}) {
  const requests = [];
  const state = freshState();
  const handler = (req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      const url = new URL(req.url, 'http://relay.invalid');
      requests.push({ method: req.method, path: url.pathname, query: url.search, auth: req.headers.authorization ?? '' });
      answer(state, req, url, body, res);
    });
  };
  const server = tls
    ? https.createServer(
        { key: readFileSync(join(tlsDir, 'relay.key')), cert: readFileSync(join(tlsDir, 'relay.pem')) },
        handler,
      )
    : http.createServer(handler);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        origin: `${tls ? 'https' : 'http'}://127.0.0.1:${port}`,
        requests,
        state,
        close: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}
