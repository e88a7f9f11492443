// The remote configuration end to end: the program's test twin reads its
// document from a local "vendor host", which also serves the new version.
// A forced update blocks the page and the one-click upgrade hands over to
// the replacement script; a document's contacts and banner reach the page.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { keyOne } from './fake_relay.mjs';
import { eventually, openTab, openWorld, pointAtRelay, signInWithKey, waitForToast, waitForToolCards, waitMs } from './flows.mjs';
import { assistantTwinPath, prerequisitesMissing, screenshot, startAssistant } from './harness.mjs';

const text = (locator) => locator.textContent({ timeout: 500 });

// A 1×1 PNG for the group QR code.
const qrPNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

// The vendor's static host: the document, the QR image and the download,
// which it sends in slices so the page has progress to show.
function startVendorHost(document, downloadBytes) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://vendor.invalid');
    requests.push(url.pathname);
    if (url.pathname === '/assistant-config.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(document()));
    }
    if (url.pathname === '/static/group-qr.png') {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      return res.end(qrPNG);
    }
    const download = downloadBytes?.();
    if (url.pathname === '/download/qorvane-new' && download) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': download.length });
      const slices = 12;
      const size = Math.ceil(download.length / slices);
      let sent = 0;
      const timer = setInterval(() => {
        res.write(download.subarray(sent, sent + size));
        sent += size;
        if (sent >= download.length) {
          clearInterval(timer);
          res.end();
        }
      }, 150);
      return undefined;
    }
    res.writeHead(404);
    return res.end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        requests,
        close: () => new Promise((done) => {
          server.close(() => done());
          server.closeAllConnections();
        }),
      });
    });
  });
}

// A world running a copy of the twin from inside its temporary home, so the
// self-update replaces the copy and nothing of the build.
async function openTwinWorld(vendor, prepareHome = () => {}) {
  return openWorld(['claude'], (home) => {
    prepareHome(home);
    const exe = join(home.home, 'app', 'qorvane-assistant');
    mkdirSync(join(home.home, 'app'));
    copyFileSync(assistantTwinPath(), exe);
    chmodSync(exe, 0o755);
    home.env.QV_E2E_REMOTE_CONFIG_URL = `${vendor.origin}/assistant-config.json`;
    return { executable: exe };
  });
}

describe('remote configuration against the real program', () => {
  before(() => {
    const missing = prerequisitesMissing();
    if (missing) assert.fail(missing);
    if (!existsSync(assistantTwinPath())) assert.fail(`no test twin at ${assistantTwinPath()} (build it first)`);
  });

  describe('a forced update', () => {
    let world;
    let vendor;
    let download;
    let marker;
    before(async () => {
      vendor = await startVendorHost(
        () => ({
          version: {
            latest: '9.0.0',
            min_supported: '2.0.0',
            download_url: `${vendor.origin}/download/qorvane-new`,
            sha256: createHash('sha256').update(download).digest('hex'),
            changelog: '新版说明第一行\n新版说明第二行',
          },
        }),
        () => download,
      );
      world = await openTwinWorld(vendor, (home) => {
        // The "new version": a script that notes it was started and stays
        // open past the hand-over's start grace as a window would, padded so
        // the download takes a few slices.
        marker = join(home.home, 'new-version-started');
        download = Buffer.concat([
          Buffer.from(`#!/bin/sh\necho started > '${marker}'\nexec sleep 8\n`),
          Buffer.from('#' + 'x'.repeat(240_000) + '\n'),
        ]);
      });
    });
    after(async () => {
      await world?.close();
      await vendor?.close();
    });

    test('found while signed out, it waits and opens after sign-in; it cannot be dismissed', async () => {
      const { page } = world;
      await page.locator('.signin-card').waitFor({ timeout: waitMs });
      assert.equal(await page.locator('.update-dialog').count(), 0, 'no dialog over the sign-in view');
      await pointAtRelay(page, world.relay.origin);
      await signInWithKey(page, keyOne);
      const dialog = page.locator('.update-dialog');
      await dialog.waitFor({ timeout: waitMs });
      assert.equal(await text(dialog.locator('.update-pill')), '强制版本升级');
      assert.equal(await text(dialog.locator('h3')), '当前版本过低，请先升级到最新版');
      assert.equal(await text(dialog.locator('.update-versions')), ' v1.0.0 → v9.0.0');
      assert.equal(await text(dialog.locator('.changelog')), '新版说明第一行\n新版说明第二行');
      assert.equal(await dialog.getByRole('button', { name: '稍后再说' }).count(), 0);
      await page.mouse.click(8, 400);
      assert.equal(await dialog.count(), 1, 'a click on the mask leaves it open');
      await screenshot(page, '20-forced-update');
    });

    test('"立即一键升级" shows the download progress and hands over to the new version', async () => {
      const { page } = world;
      const dialog = page.locator('.update-dialog');
      await dialog.getByRole('button', { name: '立即一键升级' }).click();
      await eventually('the progress shows', async () => (await text(dialog.locator('.update-progress-message'))).length > 0);
      assert.equal(await text(dialog.getByRole('button', { name: '正在升级...' })), '正在升级...');
      await eventually('a download percent between 1 and 99', async () => {
        const percent = Number((await text(dialog.locator('.update-progress-percent'))).replace('%', ''));
        return percent > 0 && percent < 100;
      });
      await screenshot(page, '21-update-progress');
      // The program quits, the script copies the download over the copy in
      // the home and starts it.
      const exe = join(world.home.home, 'app', 'qorvane-assistant');
      await eventually('the executable replaced', () => readFileSync(exe).equals(download), 30_000);
      await eventually('the new version started', () => existsSync(marker), 30_000);
    });
  });

  // The program sends its defaults with the page's first answer, so the
  // page has them while the start-up check still waits for the vendor host
  // (held here, between the page and the program).
  describe('before the first update check answers', () => {
    let world;
    let release;
    let asked = false;
    before(async () => {
      world = await openWorld(['claude']);
      const held = new Promise((resolve) => {
        release = resolve;
      });
      await world.page.route('**/api/CheckRemoteConfig', async (route) => {
        asked = true;
        await held;
        await route.continue().catch(() => undefined);
      });
      await world.page.reload();
      await world.page.locator('.signin-card').waitFor({ timeout: waitMs });
      await pointAtRelay(world.page, world.relay.origin);
      await signInWithKey(world.page, keyOne);
      await waitForToolCards(world.page);
    });
    after(async () => {
      release?.();
      await world?.close();
    });

    test('the banner and the support screen show the program\'s defaults', async () => {
      const { page } = world;
      assert.equal(
        await text(page.locator('.promo-banner .promo-title')),
        '🎁 好评福利 · 确认收货并五星好评，系统自动下发「2,000 万 DeepSeek V4.1 Token」兑换码！',
      );
      await openTab(page, '技术支持');
      await page.getByRole('heading', { name: '有事直接扫码' }).waitFor({ timeout: waitMs });
      const group = page.locator('[data-contact="group"]');
      assert.equal(await text(group.locator('.contact-title')), '官方售后 QQ 群');
      assert.equal(await text(group.locator('.contact-note')), '二维码可在远程配置文件中随时替换，无需重装客户端。');
      assert.equal(await group.locator('.contact-bullets li').count(), 3);
      assert.equal(
        await text(page.locator('[data-contact="personal"] .contact-note')),
        '只说一句「用不了」我判断不了是网络、额度还是配置没写进去。',
      );
      assert.equal(await page.getByRole('button', { name: '📋 复制 QQ 群号 000000000' }).count(), 1);
      assert.equal(await page.getByRole('button', { name: '💬 复制微信 qorvane-support' }).count(), 1);
      assert.match(await text(page.locator('.support-screen')), /在线时间：每日 09:00–23:00/);
      await screenshot(page, '47-support-before-check');
      // All of it while the check was still waiting.
      assert.equal(asked, true);
      assert.equal(await page.getByRole('button', { name: '同步中...' }).count(), 1);
    });
  });

  describe('contacts and banner from the document', () => {
    let world;
    let vendor;
    before(async () => {
      vendor = await startVendorHost(
        () => ({
          version: { latest: '1.0.0' },
          support: {
            headline: 'E2E 支持中心',
            qq_group_title: 'E2E 售后群',
            qq_group_number: '123456789',
            qq_group_qr_url: `${vendor.origin}/static/group-qr.png`,
            qq_personal_number: '987654321',
          },
          promo: { enabled: true, title: 'E2E 推广标题', description: 'E2E 推广说明', button_text: '', target_tab: '' },
        }),
        null,
      );
      world = await openTwinWorld(vendor);
      await world.page.locator('.signin-card').waitFor({ timeout: waitMs });
      await pointAtRelay(world.page, world.relay.origin);
      await signInWithKey(world.page, keyOne);
      await waitForToolCards(world.page);
    });
    after(async () => {
      await world?.close();
      await vendor?.close();
    });

    test('the banner comes from the document, leads to its tab and can be closed', async () => {
      const { page } = world;
      const banner = page.locator('.promo-banner');
      await eventually('the document banner', async () => (await text(banner.locator('.promo-title'))) === 'E2E 推广标题');
      await banner.getByRole('button', { name: '去兑换激活码 →' }).click();
      await page.getByRole('heading', { name: '兑换码充值与套餐选购' }).waitFor({ timeout: waitMs });
      await openTab(page, '应用配置');
      await banner.getByRole('button', { name: '暂时收起' }).click();
      assert.equal(await banner.count(), 0);
    });

    test('the support screen shows the document contacts, its QR code and placeholders', async () => {
      const { page } = world;
      await openTab(page, '技术支持');
      await page.getByRole('heading', { name: 'E2E 支持中心' }).waitFor({ timeout: waitMs });
      assert.equal(await text(page.locator('[data-contact="group"] .contact-title')), 'E2E 售后群');
      assert.equal(await page.getByRole('button', { name: '📋 复制 QQ 群号 123456789' }).count(), 1);
      // A blank text in the document keeps the built-in one.
      assert.equal(await page.getByRole('button', { name: '💬 复制微信 qorvane-support' }).count(), 1);
      // The personal card's built-in image cannot be loaded here: its
      // placeholder shows the number instead of a broken picture.
      // (The image's failure to load comes when the host name's lookup
      // fails, which takes longer on a busy machine.)
      const placeholder = page.locator('[data-contact="personal"] .qr-placeholder code');
      await placeholder.waitFor({ timeout: waitMs });
      assert.equal(await text(placeholder), '987654321');
      await page.locator('[data-contact="group"] .qr-box img').waitFor({ timeout: waitMs });
      await eventually('the QR image loaded', () =>
        page.locator('[data-contact="group"] .qr-box img').evaluate((img) => img.complete && img.naturalWidth === 1),
      );
      await screenshot(page, '22-support-remote');
      await page.locator('[data-contact="group"] .qr-box').click();
      const zoom = page.locator('.qr-dialog');
      await zoom.waitFor({ timeout: waitMs });
      assert.equal(await text(zoom.locator('h3')), 'E2E 售后群');
      assert.equal(await text(zoom.locator('code')), '123456789');
      await zoom.getByRole('button', { name: '复制号码' }).click();
      await waitForToast(page, '已复制号码');
      await zoom.getByRole('button', { name: '关闭' }).click();
      assert.equal(await zoom.count(), 0);
    });

    test('"检查更新" with no newer version says the version is current', async () => {
      const { page } = world;
      await page.locator('.user-pill').click();
      await page.getByRole('menuitem', { name: '检查更新' }).click();
      await waitForToast(page, '当前已是最新版本 v1.0.0');
    });
  });

  describe('an update that was rolled back', () => {
    let world;
    let vendor;
    let record;
    before(async () => {
      vendor = await startVendorHost(
        () => ({ version: { latest: '9.0.0', download_url: `${vendor.origin}/download/qorvane-new`, sha256: 'a'.repeat(64) } }),
        null,
      );
      world = await openTwinWorld(vendor, (home) => {
        // What the hand-over helper leaves after the new version exited at
        // once and the old one was put back and started again.
        const data = join(home.home, '.qorvane-ai-assistant');
        mkdirSync(data, { recursive: true, mode: 0o700 });
        record = join(data, 'update_outcome.json');
        writeFileSync(record, JSON.stringify({ message: '更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本', version: '9.0.0' }, null, 2) + '\n');
      });
    });
    after(async () => {
      await world?.close();
      await vendor?.close();
    });

    test('is said once in the page\'s own dialog, signed out, and the same update waits', async () => {
      const { page } = world;
      const dialog = page.locator('.rolled-back-dialog');
      await dialog.waitFor({ timeout: waitMs });
      assert.equal(await page.locator('.signin-card').count(), 1, 'shown over the sign-in view');
      assert.equal(await text(dialog.locator('.rolled-back-reason')), '更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本');
      assert.deepEqual(await dialog.locator('.rolled-back-line').allTextContents(), [
        '新版 v9.0.0 没能启动，已继续使用当前版本 v1.0.0。',
        '可以稍后从右上角菜单的「检查更新」再试一次。',
      ]);
      await eventually('the record removed once shown', () => !existsSync(record));
      await screenshot(page, '24-update-rolled-back');
      await dialog.getByRole('button', { name: '稍后再试' }).click();
      assert.equal(await dialog.count(), 0);

      // Signed in, the update that just failed is not pressed on the user
      // again at this start.
      await pointAtRelay(page, world.relay.origin);
      await signInWithKey(page, keyOne);
      await waitForToolCards(page);
      assert.equal(await page.locator('.update-dialog').count(), 0);
    });

    test('the next start says nothing more', async () => {
      const { page } = world;
      await world.assistant.stop();
      world.assistant = await startAssistant(world.home, { executable: join(world.home.home, 'app', 'qorvane-assistant') });
      await page.goto(world.assistant.url);
      await waitForToolCards(page);
      // The update is offered again as usual; the failure is not told twice.
      await page.locator('.update-dialog').waitFor({ timeout: waitMs });
      assert.equal(await page.locator('.rolled-back-dialog').count(), 0);
    });
  });
});
