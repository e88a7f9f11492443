import { useCallback, useRef, useState } from 'react';
import { call, errorText } from '../bridge';
import { idleProgress, progressFrom, startingProgress, type Progress } from '../lib/update_rules';
import type { DownloadProgress, PromoConfig, SupportConfig, SupportDefaults, UpdateCheckResult } from '../types';
import { useStable } from './use_stable';

// The remote configuration as the page keeps it: the version shown, the
// support record, the promotion, and the update dialog with its self-update.
// The support record and the promotion are the program's defaults until the
// first update check answers (null only before the program sent them).
export interface Updates {
  version: string;
  support: SupportConfig | null;
  promo: PromoConfig | null;
  promoDismissed: boolean;
  checking: boolean;
  result: UpdateCheckResult | null;
  dialogOpen: boolean;
  upgrading: boolean;
  progress: Progress;
  upgradeError: string;
  setVersion(version: string): void;
  // The program's defaults, asked for first at start; an update check that
  // already answered keeps its records.
  adoptDefaults(defaults: SupportDefaults): void;
  check(silent: boolean): Promise<void>;
  dismissPromo(): void;
  closeDialog(): void;
  startUpgrade(): Promise<void>;
  openDownload(): void;
  applyProgress(payload: DownloadProgress | null): void;
  // A version whose update was just rolled back: the start-up check does
  // not offer it again at once (a forced one still shows).
  holdBack(version: string): void;
}

export function useUpdates(toast: (text: string) => void): Updates {
  const [version, setVersion] = useState('1.0.0');
  const [support, setSupport] = useState<SupportConfig | null>(null);
  const [promo, setPromo] = useState<PromoConfig | null>(null);
  const [promoDismissed, setPromoDismissed] = useState(false);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [upgrading, setUpgrading] = useState(false);
  const [progress, setProgress] = useState<Progress>(idleProgress);
  const [upgradeError, setUpgradeError] = useState('');
  const running = useRef(false);
  const versionRef = useRef(version);
  const upgradingRef = useRef(false);
  const heldBack = useRef('');
  upgradingRef.current = upgrading;
  versionRef.current = version;

  const check = useCallback(
    async (silent: boolean) => {
      if (running.current) return;
      running.current = true;
      setChecking(true);
      try {
        const found = await call<UpdateCheckResult>('CheckRemoteConfig');
        const shownVersion = found.current_version || versionRef.current;
        if (found.current_version) setVersion(found.current_version);
        if (found.support) setSupport(found.support);
        if (found.promo) setPromo(found.promo);
        if (found.has_update) {
          setResult(found);
          // A failure of an earlier attempt belongs to that attempt.
          if (!upgradingRef.current) setUpgradeError('');
          const justFailed = silent && heldBack.current !== '' && found.latest_version === heldBack.current;
          if (!justFailed || found.force_update) setDialogOpen(true);
        } else if (!silent) {
          toast(found.config_loaded ? '当前已是最新版本 v' + shownVersion : '已刷新本地支持信息（远程配置暂未连接）');
        }
      } catch (error) {
        if (!silent) toast('检查失败：' + errorText(error));
      } finally {
        running.current = false;
        setChecking(false);
      }
    },
    [toast],
  );

  const startUpgrade = useCallback(async () => {
    if (!result) return;
    setUpgrading(true);
    setUpgradeError('');
    setProgress(startingProgress);
    try {
      await call('StartSelfUpdate', result.download_url ?? '', result.sha256 ?? '');
      // The program quits by itself and its script starts the new version;
      // the dialog stays in its upgrading state until then.
    } catch (error) {
      setUpgrading(false);
      setUpgradeError(errorText(error) || '升级失败');
    }
  }, [result]);

  const openDownload = useCallback(() => {
    const url = result?.download_url;
    if (url) call('OpenExternalURL', url).catch(() => {});
  }, [result]);

  const adoptDefaults = useCallback((defaults: SupportDefaults) => {
    setSupport((shown) => shown ?? defaults.support);
    setPromo((shown) => shown ?? defaults.promo);
  }, []);

  const applyProgress = useCallback((payload: DownloadProgress | null) => setProgress(progressFrom(payload)), []);

  const dismissPromo = useCallback(() => setPromoDismissed(true), []);
  const closeDialog = useCallback(() => {
    setDialogOpen(false);
    setUpgradeError('');
  }, []);
  const holdBack = useCallback((held: string) => {
    heldBack.current = held;
  }, []);

  return useStable({
    version,
    support,
    promo,
    promoDismissed,
    checking,
    result,
    dialogOpen,
    upgrading,
    progress,
    upgradeError,
    setVersion,
    adoptDefaults,
    check,
    dismissPromo,
    closeDialog,
    startUpgrade,
    openDownload,
    applyProgress,
    holdBack,
  });
}
